#include "trace.h"

#include <cstdio>

namespace orvane {

void NorvikTrace(const std::string& line) {
    const std::string text = "NorvikUI: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace orvane
