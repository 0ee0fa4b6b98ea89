#include "platform/environment.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

std::atomic<bool> stopRequested{false};
// The self-pipe of the stop: the handler writes one byte, which nobody
// reads, so the read end stays readable for every later poll.
int stopPipe[2] = {-1, -1};

void RequestStop(int) {
    stopRequested = true;
    if (stopPipe[1] >= 0) {
        const int savedErrno = errno;
        const char byte = 1;
        // A full pipe already says "stop"; nothing else can be done here.
        [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);
        errno = savedErrno;
    }
}

} // namespace

std::string EnvironmentSetting(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::chrono::seconds SecondsSetting(const char* name, std::chrono::seconds fallback) {
    const std::string setting = EnvironmentSetting(name);
    char* end = nullptr;
    const long seconds = std::strtol(setting.c_str(), &end, 10);
    if (setting.empty() || *end != '\0' || seconds <= 0) {
        return fallback;
    }
    return std::chrono::seconds(seconds);
}

const std::atomic<bool>& StopRequestedBySignal() {
    if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        stopPipe[0] = stopPipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return stopRequested;
}

int StopSignalDescriptor() {
    return stopPipe[0];
}

} // namespace orvane
