#pragma once

#include "tests/support/temp_dir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// What swaymsg answered, and whether it answered at all.
struct SwayAnswer {
    bool answered = false;
    std::string text;
};

// A window as sway's tree shows it.
struct SwayWindow {
    pid_t pid = 0;
    std::string name; // the Wayland app id, or the X11 window class
    bool focused = false;
    bool urgent = false;
    bool floating = false;
};

// A headless sway session (a tiling Wayland compositor, with XWayland) of a
// test's own, run as the user "nobody", since sway refuses to run as root;
// stopped on destruction. Programs of the test reach it through
// WAYLAND_DISPLAY = waylandDisplay().
class SwaySession {
public:
    SwaySession();
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // Empty once the session is ready; else what kept it from starting.
    const std::string& problem() const { return problem_; }
    // The compositor's socket, as an absolute path.
    std::string waylandDisplay() const { return runtime_ + "/wayland-1"; }
    // The X display of the session's XWayland (":N"), which sway names in
    // the environment of the programs it starts; "" when it has none.
    std::string xDisplay() const;
    std::vector<SwayWindow> Windows() const;

private:
    std::vector<std::string> AsSessionUser(const std::vector<std::string>& argv) const;
    SwayAnswer Ask(const std::vector<std::string>& arguments) const;

    TempDir dir_;
    std::string runtime_;
    std::string socket_;
    std::string problem_;
    pid_t sway_ = -1;
};

} // namespace orvane::test
