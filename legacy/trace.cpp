/*
 * Writes diagnostic lines to standard error, each built whole and flushed at once.
 */
#include "trace.h"

#include "platform/environment.h"

#include <cstdio>

namespace orvane {

namespace {

constexpr const char* kDebugVariable = "ORVANE_DEBUG";
constexpr const char* kDebugOn = "1";

} // namespace

void NorvikTrace(const std::string& line) {
    const std::string text = "NorvikUI: " + line + "\n";
    // Written by length, so a zero byte in a title does not cut the line short.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void NorvikDebugTrace(const std::string& line) {
    if (EnvironmentSetting(kDebugVariable) == kDebugOn) {
        NorvikTrace(line);
    }
}

} // namespace orvane
