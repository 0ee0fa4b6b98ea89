#pragma once

#include <string>

namespace orvane {

// What --version prints: "Tidewatch 1.0.11" from the program's own version
// record, and whether this build trusts only the development publisher.
std::string TidewatchVersionLine();

// Tidewatch's start: the invisible window runs until the session ends, the
// process is told to stop, or an update's installer takes over.
class CTidewatchApp {
public:
    int InitInstance(int& argc, char** argv);
};

} // namespace orvane
