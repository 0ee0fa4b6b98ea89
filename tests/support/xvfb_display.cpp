/*
 * Runs an Xvfb server as a child process and drives its windows with xdotool. The constructor
 * starts the server and learns its display number through a pipe; that becomes name_, which
 * VisibleWindows and Click hand to their commands as DISPLAY. A failed start leaves name_ empty
 * and pid_ at -1, so callers tell a missing server by the empty name. The destructor stops the
 * child.
 */
#include "xvfb_display.h"

#include "child_process.h"

#include "platform/process_runner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orvane::test {

namespace {

constexpr auto kStopPatience = std::chrono::seconds(10);
// Counts for each attempt anew: 20 attempts of 20 s can hold the constructor for more than six
// minutes.
constexpr auto kStartPatience = std::chrono::seconds(20);
constexpr int kStartAttempts = 20;

// The digits of the first line written to `fd` within `patience`; empty when
// none came (the writer ended or took too long).
std::string ReadLine(int fd, std::chrono::milliseconds patience) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline can pass between the loop's test and this sum, and poll takes a negative
        // timeout as no limit, hence the floor of 0. A timeout or an interrupting signal leads
        // back to the deadline test.
        if (poll(&waiting, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
            continue;
        }
        char c = 0;
        // A closed pipe wakes poll too, and read then returns 0: a server that dies early ends the
        // wait at once, and digits without their newline are dropped.
        if (read(fd, &c, 1) != 1) {
            return "";
        }
        if (c == '\n') {
            return line;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            line += c;
        }
    }
    return "";
}

// The standard output of a short command on the display, run without a shell.
std::string OutputOf(std::vector<std::string> argv, const std::string& display) {
    // env sets DISPLAY for this one command and leaves the test program's own environment as it
    // was.
    argv.insert(argv.begin(), {"/usr/bin/env", "DISPLAY=" + display});
    return RunProcessAndWait(argv, {StreamMode::Null, StreamMode::Capture, StreamMode::Null}).captured;
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
    for (int attempt = 0; attempt < kStartAttempts && name_.empty(); ++attempt) {
        Start(width, height);
    }
}

// Xvfb chooses a free display itself and writes its number to a pipe once it
// listens (-displayfd). Choosing numbers here instead raced with other
// tests' servers: a socket that another server held looked like ours.
void XvfbDisplay::Start(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int ready[2] = {-1, -1};
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // The child's copy of the pipe's end without O_CLOEXEC, for Xvfb.
        const int readyFd = dup(ready[1]);
        const std::string readyText = std::to_string(readyFd);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", readyText.c_str(), "-screen", "0", screen.c_str(),
              "-nolisten", "tcp", static_cast<char*>(nullptr));
        // Reached only when execl failed. _exit skips the exit handlers and stdio buffers copied
        // from the test program.
        _exit(127);
    }
    // The parent drops its write end before reading; otherwise a dead child would go unnoticed
    // until the patience ran out.
    close(ready[1]);
    const std::string number = ReadLine(ready[0], kStartPatience);
    close(ready[0]);
    if (pid_ > 0 && !number.empty()) {
        name_ = ":" + number;
        return;
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        WaitForChild(pid_, kStopPatience);
    }
    // The pid of a reaped child can be given to another process, so the destructor must not find
    // it here.
    pid_ = -1;
}

XvfbDisplay::~XvfbDisplay() {
    // kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!WaitForChild(pid_, kStopPatience)) {
            kill(pid_, SIGKILL);
            WaitForChild(pid_, kStopPatience);
        }
    }
}

std::vector<XvfbDisplay::Window> XvfbDisplay::VisibleWindows(const std::string& className) const {
    return VisibleWindowsOn(name_, className);
}

std::vector<XvfbDisplay::Window> XvfbDisplay::VisibleWindowsOn(const std::string& display,
                                                               const std::string& className) {
    std::vector<Window> windows;
    std::istringstream ids(
        OutputOf({"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", className}, display));
    std::string id;
    while (ids >> id) {
        Window window;
        window.id = id;
        // "WINDOW=..\nX=..\nY=..\nWIDTH=..\nHEIGHT=..\nSCREEN=.."
        std::istringstream shell(OutputOf({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}, display));
        std::string line;
        while (std::getline(shell, line)) {
            const auto equals = line.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            const std::string key = line.substr(0, equals);
            // For "WIDTH=640", equals is 5, so atoi reads from index 6 and gives 640.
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
        // A window for which no geometry was printed is still listed, with zeros.
        windows.push_back(window);
    }
    return windows;
}

void XvfbDisplay::Click(const Window& window, int x, int y) const {
    // One xdotool run does both steps in order, so the click lands where the move ended.
    OutputOf({"/usr/bin/xdotool", "mousemove", "--window", window.id, std::to_string(x), std::to_string(y),
              "click", "1"},
             name_);
}

} // namespace orvane::test
