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

// Where the installer is stored: "tideupdate.exe" in a folder that only this
// user can write: $XDG_RUNTIME_DIR when it is one, else a new folder of the
// user's own in the temporary folder (a shared folder would let another
// user's file under that name block the download). "" when no such folder
// can be had.
std::string LocalInstallerPath();

} // namespace orvane
