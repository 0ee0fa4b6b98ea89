#include "base_folder.h"

#include <cstdlib>

namespace orvane {

std::string NorvikBaseFolder() {
    const char* configured = std::getenv(kNorvikHomeVariable);
    std::string folder = (configured && *configured) ? configured : kDefaultNorvikHome;
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

} // namespace orvane
