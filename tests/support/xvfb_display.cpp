#include "xvfb_display.h"

#include "child_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace orvane::test {

namespace {

constexpr auto kStartPatience = std::chrono::seconds(20);
constexpr auto kStopPatience = std::chrono::seconds(10);
constexpr int kStartPatienceMs = 20000;

// The standard output of a short command run without a shell.
std::string OutputOf(const std::vector<std::string>& argv, const std::string& display) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> pointers;
        for (const auto& argument : argv) {
            pointers.push_back(const_cast<char*>(argument.c_str()));
        }
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    FinishChild(pid, kStopPatience);
    return output;
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return;
    }
    // Xvfb picks a free display and writes its number to -displayfd.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        close(pipeEnds[0]);
        const std::string fd = std::to_string(pipeEnds[1]);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
              "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    pollfd ready{pipeEnds[0], POLLIN, 0};
    std::string number;
    if (poll(&ready, 1, kStartPatienceMs) > 0) {
        char buffer[32] = {};
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer - 1);
        for (ssize_t i = 0; i < got && buffer[i] >= '0' && buffer[i] <= '9'; ++i) {
            number += buffer[i];
        }
    }
    close(pipeEnds[0]);
    if (!number.empty()) {
        name_ = ":" + number;
    }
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

} // namespace orvane::test
