#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// The service's info URL: the API base address (ORVANE_API_BASE, else the
// production address) followed by "/server/info".
std::string InfoUrl();

// The installer's URL: the download storage address (ORVANE_DOWNLOAD_BASE,
// else the production store; it ends in "/Veltro-storage/downloads/")
// followed by "print-driver/wl-rdpupdate.exe".
std::string InstallerUrl();

// The largest installer the updater downloads: anything larger is no
// print driver's installer.
inline constexpr std::int64_t kLargestInstallerBytes = std::int64_t{1} << 30;
// What a download leaves free in its folder besides the installer: the
// session's other programs need room too.
inline constexpr std::int64_t kFreeSpaceToLeave = std::int64_t{16} << 20;

// Where an installer of `size` bytes (-1: its size was not announced) is
// stored, as "tideupdate.exe" in a folder that only this user can write
// (a shared folder would let another user's file under that name block the
// download): $XDG_RUNTIME_DIR when it is one and has room for it (it lives
// in memory, sized at a tenth of it), else a private folder of the user's
// below $XDG_CACHE_HOME (default ~/.cache), made 0700 and used again by each
// attempt, when that has room. A size that is not announced needs room for
// the largest installer in the runtime folder. "" when the size is over
// kLargestInstallerBytes, or no such folder can be had or has room.
std::string LocalInstallerPathFor(std::int64_t size);

} // namespace orvane
