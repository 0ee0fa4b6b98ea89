#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// A virtual X display of its own (Xvfb, no TCP), for tests of real windows
// of real programs; stopped on destruction.
class XvfbDisplay {
public:
    XvfbDisplay(int width = kWidth, int height = kHeight);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", or "" when the server did not start.
    const std::string& name() const { return name_; }

    struct Window {
        std::string id;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The windows on the screen (mapped) whose WM_CLASS holds `className`,
    // with their place, as xdotool reports them.
    std::vector<Window> VisibleWindows(const std::string& className) const;
    // The same on any X display (":N"), a desktop session's XWayland say.
    static std::vector<Window> VisibleWindowsOn(const std::string& display, const std::string& className);
    // A left click at (x, y) of the window, through the X server as a user's.
    void Click(const Window& window, int x, int y) const;

    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 800;

private:
    void Start(int width, int height);

    std::string name_;
    pid_t pid_ = -1;
};

} // namespace orvane::test
