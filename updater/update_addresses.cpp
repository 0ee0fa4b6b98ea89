#include "update_addresses.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
constexpr const char* kCacheFolderVariable = "XDG_CACHE_HOME";
constexpr const char* kHomeVariable = "HOME";
constexpr const char* kDefaultCacheBelowHome = "/.cache";
constexpr const char* kDownloadFolderName = "/orvane-tidewatch";
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr mode_t kPrivateFolderMode = 0700;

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

// An absolute folder named by `variable`; "" when it is not set or not
// absolute.
std::string AbsoluteFolder(const char* variable) {
    const char* folder = std::getenv(variable);
    return folder && folder[0] == '/' ? folder : "";
}

// Whether the file system of `folder` has room for `size` bytes and what it
// must leave free.
bool HasRoomFor(const std::string& folder, std::int64_t size) {
    struct statvfs space {};
    if (statvfs(folder.c_str(), &space) != 0) {
        return false;
    }
    const auto available = static_cast<long double>(space.f_bavail) * space.f_frsize;
    return available >= static_cast<long double>(size) + kFreeSpaceToLeave;
}

// The user's download folder below the cache folder, made private (0700)
// when it is not there yet; "" when it cannot be had or is not private.
std::string PrivateCacheFolder() {
    std::string cache = AbsoluteFolder(kCacheFolderVariable);
    if (cache.empty()) {
        const std::string home = AbsoluteFolder(kHomeVariable);
        if (home.empty()) {
            return "";
        }
        cache = home + kDefaultCacheBelowHome;
    }
    mkdir(cache.c_str(), kPrivateFolderMode); // as the desktop makes it; it is usually there
    const std::string folder = cache + kDownloadFolderName;
    if (mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        return "";
    }
    return IsPrivateFolder(folder.c_str()) ? folder : "";
}

} // namespace

std::string InfoUrl() {
    return Setting(kApiBaseVariable, kDefaultApiBase) + kInfoPath;
}

std::string InstallerUrl() {
    return Setting(kDownloadBaseVariable, kDefaultDownloadBase) + kInstallerPath;
}

std::string LocalInstallerPathFor(std::int64_t size) {
    if (size > kLargestInstallerBytes) {
        return "";
    }
    // A size that was not announced may be anything up to the largest.
    const std::int64_t room = size >= 0 ? size : kLargestInstallerBytes;
    const std::string runtime = AbsoluteFolder(kRuntimeFolderVariable);
    if (!runtime.empty() && IsPrivateFolder(runtime.c_str()) && HasRoomFor(runtime, room)) {
        return runtime + "/" + kLocalInstallerName;
    }
    const std::string cache = PrivateCacheFolder();
    if (!cache.empty() && HasRoomFor(cache, std::max<std::int64_t>(size, 0))) {
        return cache + "/" + kLocalInstallerName;
    }
    return "";
}

} // namespace orvane
