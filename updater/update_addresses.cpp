#include "update_addresses.h"

#include "platform/temp_folder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kApiBaseVariable = "ORVANE_API_BASE";
constexpr const char* kDefaultApiBase = "https://api.orvane.example";
constexpr const char* kInfoPath = "/server/info";
constexpr const char* kDownloadBaseVariable = "ORVANE_DOWNLOAD_BASE";
constexpr const char* kDefaultDownloadBase = "https://storage.orvane.example/Veltro-storage/downloads/";
constexpr const char* kInstallerPath = "print-driver/wl-rdpupdate.exe";
constexpr const char* kLocalInstallerName = "tideupdate.exe";
constexpr const char* kRuntimeFolderVariable = "XDG_RUNTIME_DIR";
constexpr const char* kFreshFolderPattern = "tidewatch-XXXXXX";
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

std::string Setting(const char* variable, const char* fallback) {
    const char* configured = std::getenv(variable);
    return (configured && *configured) ? configured : fallback;
}

// A folder of this user's own that nobody else may write into: then no
// other user can have put a file under the installer's name there.
bool IsPrivateFolder(const char* path) {
    struct stat info {};
    return lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & kWritableByOthers) == 0;
}

// The session's runtime folder when it is private, else a new folder of
// the user's own (0700) in the temporary folder; "" when none can be made.
std::string PrivateDownloadFolder() {
    const char* runtime = std::getenv(kRuntimeFolderVariable);
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        return std::string(runtime) + "/";
    }
    std::string folder = GetTempFolder() + kFreshFolderPattern;
    return mkdtemp(folder.data()) ? folder + "/" : std::string();
}

} // namespace

std::string InfoUrl() {
    return Setting(kApiBaseVariable, kDefaultApiBase) + kInfoPath;
}

std::string InstallerUrl() {
    return Setting(kDownloadBaseVariable, kDefaultDownloadBase) + kInstallerPath;
}

std::string LocalInstallerPath() {
    const std::string folder = PrivateDownloadFolder();
    return folder.empty() ? std::string() : folder + kLocalInstallerName;
}

} // namespace orvane
