/*
 * Brings a window to the front, by a route that depends on the Qt platform. On X11 and the like
 * the window raises and activates itself; on Wayland a client cannot, so the compositor is asked
 * through the xdg-activation protocol. That exchange blocks for a few round trips, during which
 * the listener callbacks fill the Registry and Token objects on the caller's stack.
 */
#include "platform/qt/window_activation.h"

#include "xdg-activation-v1-client-protocol.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <cstring>
#include <string>

namespace orvane {

namespace {

constexpr const char* kWaylandPlatform = "wayland";
// The compositor answers a token's request in the round trip that follows
// it; a few more cover a busy compositor without ever waiting for good.
constexpr int kTokenRoundTrips = 4;
// The urgency hint stays until the window is activated.
constexpr int kAttentionUntilActivated = 0;

struct Registry {
    xdg_activation_v1* activation = nullptr;
};

// Runs once per announced global during the first round trip. If the compositor has no
// xdg-activation, the pointer stays null and no token is requested.
void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        static_cast<Registry*>(data)->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

// The listener needs a function in this slot too; a removal does not matter, as the registry lives
// for one call only.
void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};

struct Token {
    std::string text;
    bool done = false;
};

// Copies the text, since libwayland's string is valid only during the callback.
void OnTokenDone(void* data, xdg_activation_token_v1*, const char* token) {
    auto* state = static_cast<Token*>(data);
    state->text = token;
    state->done = true;
}

constexpr xdg_activation_token_v1_listener kTokenListener = {OnTokenDone};

// Asks the compositor to activate the surface, with a token made for it on
// an event queue of this call's own (Qt's own queue goes on undisturbed).
bool ActivateWaylandSurface(wl_display* display, wl_surface* surface, const QString& appId) {
    wl_event_queue* queue = wl_display_create_queue(display);
    // The queue is set on a wrapper, not on the display itself, which Qt shares. The registry made
    // from the wrapper inherits the queue, and so do the objects made from the registry.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    Registry found;
    wl_registry_add_listener(registry, &kRegistryListener, &found);
    wl_display_roundtrip_queue(display, queue);
    bool asked = false;
    if (found.activation) {
        xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(found.activation);
        Token token;
        xdg_activation_token_v1_add_listener(request, &kTokenListener, &token);
        xdg_activation_token_v1_set_surface(request, surface);
        if (!appId.isEmpty()) {
            xdg_activation_token_v1_set_app_id(request, appId.toUtf8().constData());
        }
        // The surface and app id must be set before the commit, which ends the request's setup.
        xdg_activation_token_v1_commit(request);
        // Ends early on an answer or a connection error. If the answer comes in the second trip,
        // done is set at trip 1 and no third is made; after four without one, asked stays false.
        for (int trip = 0; trip < kTokenRoundTrips && !token.done; ++trip) {
            if (wl_display_roundtrip_queue(display, queue) < 0) {
                break;
            }
        }
        xdg_activation_token_v1_destroy(request);
        if (token.done) {
            xdg_activation_v1_activate(found.activation, token.text.c_str(), surface);
            asked = true;
        }
        xdg_activation_v1_destroy(found.activation);
    }
    // The proxies go before the queue they are attached to. The flush sends the activate request,
    // which may still sit in the client's buffer.
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_display_flush(display);
    wl_event_queue_destroy(queue);
    return asked;
}

// True means only that the request was made; the compositor may still decline it.
bool AskWaylandCompositor(QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !window) {
        return false;
    }
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    return display && surface && ActivateWaylandSurface(display, surface, QGuiApplication::desktopFileName());
}

} // namespace

void BringWindowForward(QWidget* window) {
    // Comes first because a window never shown may have no window handle yet, which the Wayland
    // route needs.
    window->showNormal();
    if (QGuiApplication::platformName() == QLatin1String(kWaylandPlatform)) {
        AskWaylandCompositor(window->windowHandle());
        return;
    }
    window->raise();
    window->activateWindow();
    QApplication::alert(window, kAttentionUntilActivated);
}

} // namespace orvane
