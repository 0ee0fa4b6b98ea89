#pragma once

#include "tests/support/required_condition.h"

#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace orvane::test {

// A desktop session of a test's own that keeps what it was shown: a virtual
// display (Xvfb), a private session bus (dbus-daemon) and the Dunst
// notification daemon on both. Everything is stopped on destruction.
class NotificationSession {
public:
    // `bodyMarkup`: the daemon reads bodies as markup (and says so), as
    // many desktops' daemons do. `otherUser`: a program of that account
    // (the test's user, run by a test that runs as root) may notify here
    // too; a session bus takes only its own account's programs otherwise.
    explicit NotificationSession(bool bodyMarkup = false, std::optional<uid_t> otherUser = std::nullopt);
    ~NotificationSession();
    NotificationSession(const NotificationSession&) = delete;
    NotificationSession& operator=(const NotificationSession&) = delete;

    // Empty once the session is ready; else what kept it from starting.
    const std::string& problem() const { return problem_; }

    // For DBUS_SESSION_BUS_ADDRESS of whatever should notify here.
    const std::string& busAddress() const { return busAddress_; }

    struct Notification {
        std::string application;
        std::string summary;
        std::string body;
    };

    // Every notification Dunst was given, oldest first, once there are at
    // least `count`, waiting at most `patience`; fewer when time ran out
    // (the caller fails with them).
    std::vector<Notification> WaitForNotifications(std::size_t count, std::chrono::milliseconds patience);

private:
    void Start(bool bodyMarkup);
    bool StartBus();
    std::vector<std::string> BusConfiguration();
    void OpenToOtherUser();
    bool StartDunst(bool bodyMarkup);
    std::vector<Notification> DunstHistory();

    TempDir dir_;
    std::string problem_;
    std::string busAddress_;
    std::optional<uid_t> otherUser_;
    std::optional<XvfbDisplay> display_;
    pid_t bus_ = -1;
    pid_t dunst_ = -1;
    GDBusConnection* connection_ = nullptr;
};

} // namespace orvane::test

// A test that needs a notification session: skipped on a desktop without the
// tools, failed in CI (see required_condition.h).
#define ORVANE_REQUIRE_NOTIFICATION_SESSION(session)                                                         \
    ORVANE_REQUIRE((session).problem().empty(), "no notification session: " << (session).problem())
