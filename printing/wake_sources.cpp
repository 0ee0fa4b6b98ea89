#include "wake_sources.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace orvane {

namespace {

std::string SettingOf(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A private connection to the session bus, through GDBus, which speaks the
// bus's protocol (authentication, Hello) on a thread of its own; a bus that
// hears nothing from a connection would drop it. nullptr when the bus
// cannot be reached. The connection never ends the agent by itself: the
// agent watches its socket and ends in its own way.
GDBusConnection* ConnectToSessionBus() {
    const std::string address = SettingOf("DBUS_SESSION_BUS_ADDRESS");
    if (address.empty()) {
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) {
        g_error_free(error);
    }
    if (bus) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
    }
    return bus;
}

// A copy of the bus connection's socket: GDBus closes its own once the bus
// has gone, and a closed descriptor could no longer tell the hang-up.
FileDescriptor SocketOf(GDBusConnection* bus) {
    GIOStream* stream = bus ? g_dbus_connection_get_stream(bus) : nullptr;
    if (!stream || !G_IS_SOCKET_CONNECTION(stream)) {
        return FileDescriptor();
    }
    GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
    return FileDescriptor(fcntl(g_socket_get_fd(socket), F_DUPFD_CLOEXEC, 0));
}

// A Wayland compositor's socket: WAYLAND_DISPLAY, a name in the runtime
// folder or a path. A client that has said nothing is kept like any other,
// so a bare connection hangs up only when the compositor goes.
FileDescriptor ConnectToWayland() {
    const std::string name = SettingOf("WAYLAND_DISPLAY");
    if (name.empty()) {
        return FileDescriptor();
    }
    const std::string path = name.front() == '/' ? name : SettingOf("XDG_RUNTIME_DIR") + "/" + name;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        return FileDescriptor();
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    FileDescriptor connected(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connected.valid() ||
        connect(connected.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return FileDescriptor();
    }
    return connected;
}

// The X server of DISPLAY, through XCB, which finishes the connection's
// setup (an X server drops a client that does not); nullptr when it cannot
// be reached.
xcb_connection_t* ConnectToX() {
    if (SettingOf("DISPLAY").empty()) {
        return nullptr;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x) != 0) {
        xcb_disconnect(x);
        return nullptr;
    }
    return x;
}

} // namespace

WakeSources::WakeSources()
    : set_(epoll_create1(EPOLL_CLOEXEC)), poke_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    Add(poke_.get());
}

bool WakeSources::Add(int readable) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = readable;
    return set_.valid() && readable >= 0 && epoll_ctl(set_.get(), EPOLL_CTL_ADD, readable, &event) == 0;
}

bool WakeSources::AddHangUp(int connected) {
    epoll_event event{};
    event.events = EPOLLRDHUP; // a hang-up and an error are always told
    event.data.fd = connected;
    return set_.valid() && connected >= 0 && epoll_ctl(set_.get(), EPOLL_CTL_ADD, connected, &event) == 0;
}

void WakeSources::Remove(int readable) {
    if (set_.valid() && readable >= 0) {
        epoll_ctl(set_.get(), EPOLL_CTL_DEL, readable, nullptr);
    }
}

void WakeSources::Poke() {
    const std::uint64_t one = 1;
    ssize_t written = 0;
    do {
        written = write(poke_.get(), &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

void WakeSources::TakePokes() {
    std::uint64_t pokes = 0;
    ssize_t got = 0;
    do {
        got = read(poke_.get(), &pokes, sizeof pokes);
    } while (got < 0 && errno == EINTR);
}

FileDescriptor ChildEndDescriptor(int pid) {
    return FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

struct SessionConnections::Connections {
    GDBusConnection* bus = nullptr;
    FileDescriptor busSocket;
    // On Wayland the compositor is the display; DISPLAY there names an X
    // server started on demand, which a connection would keep running.
    FileDescriptor wayland;
    xcb_connection_t* x = nullptr;
};

SessionConnections::SessionConnections() : connections_(std::make_unique<Connections>()) {
    connections_->bus = ConnectToSessionBus();
    connections_->busSocket = SocketOf(connections_->bus);
    connections_->wayland = ConnectToWayland();
    if (!connections_->wayland.valid()) {
        connections_->x = ConnectToX();
    }
}

SessionConnections::~SessionConnections() {
    if (connections_->x) {
        xcb_disconnect(connections_->x);
    }
    if (connections_->bus) {
        g_dbus_connection_close_sync(connections_->bus, nullptr, nullptr);
        g_object_unref(connections_->bus);
    }
}

std::vector<int> SessionConnections::hangUpDescriptors() const {
    std::vector<int> descriptors;
    for (const FileDescriptor* fd : {&connections_->busSocket, &connections_->wayland}) {
        if (fd->valid()) {
            descriptors.push_back(fd->get());
        }
    }
    if (connections_->x) {
        descriptors.push_back(xcb_get_file_descriptor(connections_->x));
    }
    return descriptors;
}

} // namespace orvane
