/*
 * Writes prefixed lines to standard error, some of them only while the environment setting
 * ORVANE_DEBUG is exactly "1". The setting is asked for again at each such line, so this code
 * keeps no state.
 */
#include "diagnostics.h"

#include "platform/environment.h"

#include <cstdio>

namespace orvane {

namespace {

constexpr const char* kDebugVariable = "ORVANE_DEBUG";
constexpr const char* kDebugOn = "1";
constexpr const char* kLinePrefix = "lumioui: ";

void WriteLine(const std::string& line) {
    std::fprintf(stderr, "%s%s\n", kLinePrefix, line.c_str());
    std::fflush(stderr);
}

} // namespace

bool DiagnosticsWanted() {
    return EnvironmentSetting(kDebugVariable) == kDebugOn;
}

void WriteDiagnostic(const std::string& line) {
    if (DiagnosticsWanted()) {
        WriteLine(line);
    }
}

void WriteFailure(const std::string& line) {
    WriteLine(line);
}

} // namespace orvane
