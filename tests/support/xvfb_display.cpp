#include "xvfb_display.h"

#include "child_process.h"

#include "platform/process_runner.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvane::test {

namespace {

constexpr auto kStopPatience = std::chrono::seconds(10);
constexpr auto kStartPatience = std::chrono::seconds(20);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kStartAttempts = 20;
constexpr int kFirstDisplay = 100;
constexpr int kDisplaySpread = 800;
constexpr const char* kSocketFolder = "/tmp/.X11-unix/X";

// Whether a server listens on the local socket.
bool Accepts(const std::string& path) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool accepted = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return accepted;
}

// The standard output of a short command on the display, run without a shell.
std::string OutputOf(std::vector<std::string> argv, const std::string& display) {
    argv.insert(argv.begin(), {"/usr/bin/env", "DISPLAY=" + display});
    return RunProcessAndWait(argv, {StreamMode::Null, StreamMode::Capture, StreamMode::Null}).captured;
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
    // Display numbers of our own choosing: one that another server holds
    // makes ours exit at once, and the next number is tried.
    const int first = kFirstDisplay + static_cast<int>(getpid() % kDisplaySpread);
    for (int attempt = 0; attempt < kStartAttempts && name_.empty(); ++attempt) {
        Start(first + attempt, width, height);
    }
}

void XvfbDisplay::Start(int number, int width, int height) {
    const std::string display = ":" + std::to_string(number);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string socketPath = std::string(kSocketFolder) + std::to_string(number);
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (WaitForChild(pid_, std::chrono::milliseconds(0))) {
            pid_ = -1; // it gave up: the display is taken
            return;
        }
        if (Accepts(socketPath)) {
            name_ = display;
            return;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    kill(pid_, SIGKILL);
    WaitForChild(pid_, kStopPatience);
    pid_ = -1;
}

XvfbDisplay::~XvfbDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!WaitForChild(pid_, kStopPatience)) {
            kill(pid_, SIGKILL);
            WaitForChild(pid_, kStopPatience);
        }
    }
}

std::vector<XvfbDisplay::Window> XvfbDisplay::VisibleWindows(const std::string& className) const {
    std::vector<Window> windows;
    std::istringstream ids(
        OutputOf({"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", className}, name_));
    std::string id;
    while (ids >> id) {
        Window window;
        window.id = id;
        // "WINDOW=..\nX=..\nY=..\nWIDTH=..\nHEIGHT=..\nSCREEN=.."
        std::istringstream shell(OutputOf({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}, name_));
        std::string line;
        while (std::getline(shell, line)) {
            const auto equals = line.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            const std::string key = line.substr(0, equals);
            const int value = std::atoi(line.c_str() + equals + 1);
            if (key == "X") {
                window.x = value;
            } else if (key == "Y") {
                window.y = value;
            } else if (key == "WIDTH") {
                window.width = value;
            } else if (key == "HEIGHT") {
                window.height = value;
            }
        }
        windows.push_back(window);
    }
    return windows;
}

void XvfbDisplay::Click(const Window& window, int x, int y) const {
    OutputOf({"/usr/bin/xdotool", "mousemove", "--window", window.id, std::to_string(x), std::to_string(y),
              "click", "1"},
             name_);
}

} // namespace orvane::test
