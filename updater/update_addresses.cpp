#include "update_addresses.h"

#include "platform/temp_folder.h"

#include <cstdlib>

namespace orvane {

namespace {

constexpr const char* kApiBaseVariable = "ORVANE_API_BASE";
constexpr const char* kDefaultApiBase = "https://api.orvane.example";
constexpr const char* kInfoPath = "/server/info";
constexpr const char* kDownloadBaseVariable = "ORVANE_DOWNLOAD_BASE";
constexpr const char* kDefaultDownloadBase = "https://storage.orvane.example/Veltro-storage/downloads/";
constexpr const char* kInstallerPath = "print-driver/wl-rdpupdate.exe";
constexpr const char* kLocalInstallerName = "tideupdate.exe";

std::string Setting(const char* variable, const char* fallback) {
    const char* configured = std::getenv(variable);
    return (configured && *configured) ? configured : fallback;
}

} // namespace

std::string InfoUrl() {
    return Setting(kApiBaseVariable, kDefaultApiBase) + kInfoPath;
}

std::string InstallerUrl() {
    return Setting(kDownloadBaseVariable, kDefaultDownloadBase) + kInstallerPath;
}

std::string LocalInstallerPath() {
    return GetTempFolder() + kLocalInstallerName;
}

} // namespace orvane
