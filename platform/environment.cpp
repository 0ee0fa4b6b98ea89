#include "platform/environment.h"

#include <csignal>
#include <cstdlib>

namespace orvane {

namespace {

std::atomic<bool> stopRequested{false};

void RequestStop(int) {
    stopRequested = true;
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
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return stopRequested;
}

} // namespace orvane
