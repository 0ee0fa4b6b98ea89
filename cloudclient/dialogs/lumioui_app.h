#pragma once

#include <string>

namespace orvane {

// LumioUI's start: one modal window, then the process ends.
class CLumioUIApp {
public:
    // Runs the sign-in or the send window for the command line; returns the
    // process's exit code.
    int InitInstance(const std::string& commandLine);
};

} // namespace orvane
