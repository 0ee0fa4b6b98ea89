#pragma once

namespace orvane {

// Tidewatch's start: the invisible window runs until the session ends, the
// process is told to stop, or an update's installer takes over.
class CTidewatchApp {
public:
    int InitInstance(int& argc, char** argv);
};

} // namespace orvane
