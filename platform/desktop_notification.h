#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace orvane {

// Shows `summary` and `body` (plain text, any bytes of UTF-8) as a
// notification of the user's desktop session, through the freedesktop
// Notifications service on the session bus (libnotify). It blocks while the
// bus and the service answer, which may take D-Bus's own time-out when a
// service is broken: callers that must stay responsive post to a
// DesktopNotifier instead. False when there is no session bus or no service
// took the notification; then `failure` (when given) says why.
bool ShowDesktopNotification(const std::string& summary, const std::string& body,
                             std::string* failure = nullptr);

// Shows notifications in the order posted, one after another, on a thread
// of its own, so that a session without a notification service never holds
// up the caller. A notification that cannot be shown is logged on stderr
// after `logPrefix` and dropped: the caller logs what happened anyway.
class DesktopNotifier {
public:
    explicit DesktopNotifier(std::string logPrefix);
    // Gives the notifications posted so far kDrainPatience to be shown, and
    // drops the rest then.
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    void Post(std::string summary, std::string body);

    static constexpr std::chrono::milliseconds kDrainPatience{2000};

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

} // namespace orvane
