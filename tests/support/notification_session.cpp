/*
 * Sets up a private desktop session, made of an X display, a D-Bus session bus and Dunst, and
 * reads back the notifications Dunst received. Start brings them up in that order, because the bus
 * is given the display's name and Dunst needs both the display and the bus address. A step that
 * fails leaves its reason in problem_ and the later steps are not tried. The one connection_ made
 * by StartBus serves both the readiness check and the later history calls. The destructor takes
 * the session down in reverse order.
 */
#include "notification_session.h"

#include "child_process.h"

#include "platform/process_runner.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane::test {

namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kDunst = "/usr/bin/dunst";
constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kEnv = "/usr/bin/env";
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kDunstInterface = "org.dunstproject.cmd0";
// Every notification counts, however alike, and none is dropped from the
// history a test reads.
constexpr const char* kDunstConfig = "[global]\n"
                                     "    stack_duplicates = false\n"
                                     "    history_length = 100\n";
// Appended directly after kDunstConfig, so it falls into that text's [global] section.
constexpr const char* kDunstMarkup = "    markup = full\n";
constexpr auto kStartPatience = std::chrono::seconds(20);
constexpr auto kStopPatience = std::chrono::seconds(10);
constexpr auto kLookAgain = std::chrono::milliseconds(50);
constexpr int kCallTimeoutMilliseconds = 5000;
constexpr const char* kSessionBusConfiguration = "/usr/share/dbus-1/session.conf";
constexpr mode_t kTraversableFolderMode = 0711;
constexpr mode_t kOpenSocketMode = 0666;

// A path as a D-Bus address writes it: bytes other than a few plain ones
// as %XX.
std::string EscapeAddressValue(const std::string& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    // The unsigned type matters: a negative char would be invalid for isalnum and would give a
    // wrong index into kHex. A space (0x20) becomes "%20" and the byte 0xc3 becomes "%c3".
    for (const unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '*') {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xf];
        }
    }
    return escaped;
}

void StopChild(pid_t pid) {
    // Zero or a negative id would make kill signal a whole process group or many processes instead
    // of one child.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    // Waits up to kStopPatience, after which FinishChild kills the child, so a SIGTERM that is
    // ignored does not hang the test.
    FinishChild(pid, kStopPatience);
}

// Calls `method` of the bus or of Dunst; the reply or null.
GVariant* Call(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
               const char* method, GVariant* arguments, const char* replyType) {
    // Without auto-start, a call to the notification name cannot make the bus launch some other
    // notification service. Errors are not kept: a failure, a timeout or a reply of another type
    // all come back as null. A reply that is not null belongs to the caller, who must unref it.
    return g_dbus_connection_call_sync(connection, destination, path, interface, method, arguments,
                                       G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       kCallTimeoutMilliseconds, nullptr, nullptr);
}

bool NameHasOwner(GDBusConnection* connection, const char* name) {
    GVariant* reply = Call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), "(b)");
    // A failed call counts as "no owner yet", so StartDunst simply looks again.
    if (!reply) {
        return false;
    }
    // The "b" format writes a gboolean, which is an int; a C++ bool would be too small for it.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::string StringEntry(GVariant* notification, const char* key) {
    const char* text = nullptr;
    // The "&s" format lends a pointer into the notification, and the returned string copies it, so
    // the entry may be released afterwards. A missing key or a value of another type gives an
    // empty string.
    return g_variant_lookup(notification, key, "&s", &text) ? text : "";
}

} // namespace

NotificationSession::NotificationSession(bool bodyMarkup, std::optional<uid_t> otherUser)
    : otherUser_(otherUser) {
    Start(bodyMarkup);
}

NotificationSession::~NotificationSession() {
    if (connection_) {
        // The connection is closed first, then Dunst is stopped before the bus it uses. display_
        // is a member and is destroyed only after this body, so it is still there while Dunst
        // shuts down.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    StopChild(dunst_);
    StopChild(bus_);
}

void NotificationSession::Start(bool bodyMarkup) {
    for (const char* program : {kDbusDaemon, kDunst, kXvfb}) {
        if (access(program, X_OK) != 0) {
            problem_ = std::string(program) + " is not installed";
            return;
        }
    }
    display_.emplace();
    // An empty name is how the display reports that it has no running server.
    if (display_->name().empty()) {
        problem_ = "Xvfb did not start";
        return;
    }
    if (StartBus()) {
        StartDunst(bodyMarkup);
    }
}

// The bus listens on a socket in the test's folder; it is ready once a
// connection to it is made.
bool NotificationSession::StartBus() {
    busAddress_ = "unix:path=" + EscapeAddressValue(dir_ / "bus");
    // Whatever the bus starts on demand shows on the test's display too.
    std::vector<std::string> command = {kDbusDaemon, "--nofork", "--address=" + busAddress_};
    const std::vector<std::string> configuration = BusConfiguration();
    command.insert(command.end(), configuration.begin(), configuration.end());
    const StartedProcess started = StartProcess(
        command, {StreamMode::Null, StreamMode::Null, StreamMode::Null, {"DISPLAY=" + display_->name()}});
    bus_ = started.pid;
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    // The socket may not exist yet just after the start, so failed connections are tried again
    // until the deadline. A bus that could not be started skips the loop and ends in the error
    // below.
    while (bus_ > 0 && !connection_ && std::chrono::steady_clock::now() < deadline) {
        // The message-bus flag makes GDBus say Hello to the bus as part of connecting, so a
        // connection returned here shows that the daemon answers and not just that its socket
        // exists.
        connection_ = g_dbus_connection_new_for_address_sync(
            busAddress_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection_) {
            std::this_thread::sleep_for(kLookAgain);
        }
    }
    if (!connection_) {
        problem_ = "the private session bus did not start within 20 s";
        return false;
    }
    // Comes after the connection because the daemon creates the socket, and its mode can be
    // changed only once it exists.
    OpenToOtherUser();
    return true;
}

// The session bus's stock configuration; with another user, that
// configuration and a rule that lets any account of the machine connect
// (the bus is reachable only through the test's folder).
std::vector<std::string> NotificationSession::BusConfiguration() {
    if (!otherUser_) {
        return {"--session"};
    }
    const std::string file = dir_ / "session-bus.conf";
    // The added policy stands after the include because dbus-daemon lets later matching rules
    // override earlier ones. The file must be complete before the bus starts, which holds because
    // StartBus asks for the configuration first.
    WriteFileBytes(file,
                   std::string("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                               "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                               "busconfig.dtd\">\n<busconfig>\n  <include>") +
                       kSessionBusConfiguration +
                       "</include>\n  <policy context=\"default\">\n    <allow user=\"*\"/>\n  "
                       "</policy>\n</busconfig>\n");
    return {"--config-file=" + file};
}

// The other user reaches the bus's socket through the test's folder.
void NotificationSession::OpenToOtherUser() {
    if (!otherUser_) {
        return;
    }
    // Mode 0711 lets other accounts pass through the folder to a path they know, but not list it.
    // Connecting to a Unix socket needs write permission on it, hence 0666 for the socket itself.
    chmod(dir_.path().c_str(), kTraversableFolderMode);
    chmod((dir_ / "bus").c_str(), kOpenSocketMode);
}

// Dunst is ready once it owns the notification service's name.
bool NotificationSession::StartDunst(bool bodyMarkup) {
    const std::string config = dir_ / "dunstrc";
    WriteFileBytes(config, std::string(kDunstConfig) + (bodyMarkup ? kDunstMarkup : ""));
    // Without WAYLAND_DISPLAY, so that Dunst uses the test's own X display
    // even on a developer's Wayland desktop.
    const StartedProcess started =
        StartProcess({kEnv, "-u", "WAYLAND_DISPLAY", kDunst, "-config", config},
                     {StreamMode::Null,
                      StreamMode::Null,
                      StreamMode::Null,
                      {"DISPLAY=" + display_->name(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_}});
    // The env program replaces itself with Dunst, so this is Dunst's own process id.
    dunst_ = started.pid;
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    while (dunst_ > 0 && std::chrono::steady_clock::now() < deadline) {
        if (NameHasOwner(connection_, kNotificationsName)) {
            return true;
        }
        // Noticing an early end here saves waiting out the full patience. The child is reaped by
        // then, so the id is dropped to keep the destructor from signalling a process that may
        // have taken it over.
        if (ReapIfEnded(dunst_)) {
            dunst_ = -1;
            problem_ = "Dunst ended as it started";
            return false;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    problem_ = "Dunst did not take the notification service within 20 s";
    return false;
}

// What Dunst keeps of every notification closed: it closes those on the
// screen first, so that they are kept too. Its history is newest first.
std::vector<NotificationSession::Notification> NotificationSession::DunstHistory() {
    std::vector<Notification> notifications;
    // The reply carries nothing of use and is only released; if the call fails, the history is
    // still read.
    GVariant* closed = Call(connection_, kNotificationsName, kNotificationsPath, kDunstInterface,
                            "NotificationCloseAll", nullptr, "()");
    if (closed) {
        g_variant_unref(closed);
    }
    GVariant* reply = Call(connection_, kNotificationsName, kNotificationsPath, kDunstInterface,
                           "NotificationListHistory", nullptr, "(aa{sv})");
    if (!reply) {
        return notifications;
    }
    // g_variant_get_child_value returns a reference of its own for the history and for each entry,
    // so both need an unref besides the reply's.
    GVariant* history = g_variant_get_child_value(reply, 0);
    const gsize count = g_variant_n_children(history);
    for (gsize index = 0; index < count; ++index) {
        GVariant* entry = g_variant_get_child_value(history, index);
        notifications.push_back(
            {StringEntry(entry, "appname"), StringEntry(entry, "summary"), StringEntry(entry, "body")});
        g_variant_unref(entry);
    }
    g_variant_unref(history);
    g_variant_unref(reply);
    // Gives the caller the oldest notification first.
    std::reverse(notifications.begin(), notifications.end());
    return notifications;
}

std::vector<NotificationSession::Notification>
NotificationSession::WaitForNotifications(std::size_t count, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // After a failed start there is no connection, so the list stays empty and a count above
        // zero waits out the whole patience. Each look also closes whatever is on the screen. The
        // deadline is checked only between looks, so slow calls, each limited to 5 s, can carry
        // the wait past it.
        std::vector<Notification> notifications = connection_ ? DunstHistory() : std::vector<Notification>{};
        if (notifications.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return notifications;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
}

} // namespace orvane::test
