/*
 * Finds the running program through the /proc/self/exe link and cuts its path after the last
 * slash; when the link cannot be read, the folder comes out empty too.
 */
#include "install_folder.h"

#include <climits>
#include <unistd.h>

namespace orvane {

std::string InstallFolderOf(const std::string& programPath) {
    const auto lastSlash = programPath.rfind('/');
    if (lastSlash == std::string::npos) {
        return programPath;
    }
    return programPath.substr(0, lastSlash + 1);
}

std::string GetProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    // readlink writes no terminating zero, so the returned length marks the end of the text.
    return std::string(buffer, static_cast<size_t>(length));
}

std::string GetInstallFolder() {
    return InstallFolderOf(GetProgramPath());
}

} // namespace orvane
