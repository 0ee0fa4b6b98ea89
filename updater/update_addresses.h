#pragma once

#include <string>

namespace orvane {

// The service's info URL: the API base address (ORVANE_API_BASE, else the
// production address) followed by "/server/info".
std::string InfoUrl();

// The installer's URL: the download storage address (ORVANE_DOWNLOAD_BASE,
// else the production store; it ends in "/Veltro-storage/downloads/")
// followed by "print-driver/wl-rdpupdate.exe".
std::string InstallerUrl();

// Where the installer is stored: "tideupdate.exe" in the temporary folder.
std::string LocalInstallerPath();

} // namespace orvane
