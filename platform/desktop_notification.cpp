#include "desktop_notification.h"

#include <libnotify/notify.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace orvane {

namespace {

constexpr const char* kApplicationName = "Orvane";
constexpr const char* kIcon = "printer-error";
constexpr const char* kBodyMarkupCapability = "body-markup";

// libnotify keeps its state in globals: one notification at a time, from
// whichever thread.
std::mutex& LibnotifyLock() {
    static std::mutex lock;
    return lock;
}

void SetFailure(std::string* failure, const std::string& why) {
    if (failure) {
        *failure = why;
    }
}

// GLib delivers a connection's signals through the main context that was
// current when the connection was made. With one of our own, run dry and
// dropped after each notification, nothing holds the session bus's
// connection afterwards: the next notification connects anew to whatever
// bus the session has then, never to one that went away in between.
class PrivateMainContext {
public:
    PrivateMainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~PrivateMainContext() {
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateMainContext(const PrivateMainContext&) = delete;
    PrivateMainContext& operator=(const PrivateMainContext&) = delete;

private:
    GMainContext* context_;
};

// libnotify for one notification: set up, then given up again, so that it
// keeps no connection between notifications.
class LibnotifyUse {
public:
    LibnotifyUse() { notify_init(kApplicationName); }
    ~LibnotifyUse() { notify_uninit(); }
    LibnotifyUse(const LibnotifyUse&) = delete;
    LibnotifyUse& operator=(const LibnotifyUse&) = delete;
};

// The session bus's shared connection, which libnotify uses too, held for
// one notification; or why there is none (libnotify would only say that it
// failed). A bus that ends while we use it must not end the program, as
// GLib's shared connections otherwise do.
class SessionBus {
public:
    SessionBus() {
        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (connection_) {
            g_dbus_connection_set_exit_on_close(connection_, FALSE);
        } else {
            failure_ = std::string("no session bus: ") + (error ? error->message : "unknown");
        }
        g_clear_error(&error);
    }
    ~SessionBus() {
        if (connection_) {
            g_object_unref(connection_);
        }
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool connected() const { return connection_ != nullptr; }
    const std::string& failure() const { return failure_; }

private:
    GDBusConnection* connection_ = nullptr;
    std::string failure_;
};

// Whether the service reads the body as markup; then a title's "<" or "&"
// must be escaped to be shown as the user typed it.
bool ServiceReadsMarkup() {
    GList* capabilities = notify_get_server_caps();
    bool markup = false;
    for (GList* entry = capabilities; entry; entry = entry->next) {
        markup = markup || std::strcmp(static_cast<const char*>(entry->data), kBodyMarkupCapability) == 0;
    }
    g_list_free_full(capabilities, g_free);
    return markup;
}

std::string TakeGlibText(gchar* text) {
    std::string taken = text;
    g_free(text);
    return taken;
}

// D-Bus carries only UTF-8, and a title may be any bytes: those that are
// not UTF-8 are shown as replacement characters.
std::string ValidText(const std::string& text) {
    return TakeGlibText(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

std::string BodyAsTheServiceReadsIt(const std::string& body) {
    const std::string text = ValidText(body);
    return ServiceReadsMarkup() ? TakeGlibText(g_markup_escape_text(text.c_str(), -1)) : text;
}

} // namespace

bool ShowDesktopNotification(const std::string& summary, const std::string& body, std::string* failure) {
    const std::lock_guard lock(LibnotifyLock());
    const PrivateMainContext context;
    const SessionBus bus;
    if (!bus.connected()) {
        SetFailure(failure, bus.failure());
        return false;
    }
    const LibnotifyUse libnotify;
    if (!notify_get_server_info(nullptr, nullptr, nullptr, nullptr)) {
        SetFailure(failure, "no notification service answers on the session bus");
        return false;
    }
    NotifyNotification* notification =
        notify_notification_new(ValidText(summary).c_str(), BodyAsTheServiceReadsIt(body).c_str(), kIcon);
    GError* error = nullptr;
    const bool shown = notify_notification_show(notification, &error);
    if (!shown) {
        SetFailure(failure, error ? error->message : "the notification service refused it");
    }
    g_clear_error(&error);
    g_object_unref(notification);
    return shown;
}

struct DesktopNotifier::Queue {
    struct Notice {
        std::string summary;
        std::string body;
    };

    std::string logPrefix;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Notice> waiting;
    bool showing = false;
    bool closing = false;
    std::thread worker;

    bool Idle() const { return waiting.empty() && !showing; }

    // The worker: shows what was posted until the notifier goes and nothing
    // is left.
    static void ShowPosted(const std::shared_ptr<Queue>& queue) {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            queue->changed.wait(lock, [&] { return queue->closing || !queue->waiting.empty(); });
            if (queue->waiting.empty()) {
                return;
            }
            const Notice notice = std::move(queue->waiting.front());
            queue->waiting.pop_front();
            queue->showing = true;
            lock.unlock();
            std::string failure;
            if (!ShowDesktopNotification(notice.summary, notice.body, &failure)) {
                std::fprintf(stderr, "%s: the desktop notification \"%s\" was not shown: %s\n",
                             queue->logPrefix.c_str(), notice.summary.c_str(), failure.c_str());
            }
            lock.lock();
            queue->showing = false;
            queue->changed.notify_all();
        }
    }
};

DesktopNotifier::DesktopNotifier(std::string logPrefix) : queue_(std::make_shared<Queue>()) {
    queue_->logPrefix = std::move(logPrefix);
}

DesktopNotifier::~DesktopNotifier() {
    std::unique_lock lock(queue_->mutex);
    queue_->closing = true;
    queue_->changed.notify_all();
    const bool drained = queue_->changed.wait_for(lock, kDrainPatience, [this] { return queue_->Idle(); });
    queue_->waiting.clear();
    std::thread worker = std::move(queue_->worker);
    lock.unlock();
    if (!worker.joinable()) {
        return;
    }
    if (drained) {
        worker.join();
    } else {
        // Still waiting for a service that does not answer: it ends by
        // itself once D-Bus gives up, and owns what it uses.
        worker.detach();
    }
}

void DesktopNotifier::Post(std::string summary, std::string body) {
    const std::lock_guard lock(queue_->mutex);
    queue_->waiting.push_back({std::move(summary), std::move(body)});
    if (!queue_->worker.joinable()) {
        queue_->worker = std::thread(Queue::ShowPosted, queue_);
    }
    queue_->changed.notify_all();
}

} // namespace orvane
