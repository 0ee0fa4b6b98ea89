/*
 * Reads TMPDIR afresh on each call and does not check that the folder exists.
 */
#include "temp_folder.h"

#include <cstdlib>

namespace orvane {

std::string GetTempFolder() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string folder = (fromEnvironment && *fromEnvironment) ? fromEnvironment : "/tmp";
    // Never empty here, so back() is valid.
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

} // namespace orvane
