#pragma once

#include "updater/download_progress.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace orvane {

class HttpSession;

enum class DownloadOutcome {
    Stored,       // every byte of the reply is in the local file
    CannotOpen,   // the URL could not be opened
    CannotCreate, // the local file could not be created
    Incomplete,   // the transfer broke off, or a write fell short
    TooLarge,     // announced or sent more than kLargestInstallerBytes
    NoRoom,       // no folder of the user's own has room for it
};

// Which file was written, so that the one checked and started later is
// known to be that very file.
struct StoredFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Downloads `url` into the file that `placeFor` names for the size the
// reply announces (-1: none; "" from it: no room) with the wait cursor
// showing, and says which in `localPath`: the file is created anew,
// owner-only (a link or file planted under that name is removed, never
// followed), and filled with the reply read in pieces of
// kDownloadChunkBytes (written to the file in larger batches). A reply
// larger than kLargestInstallerBytes, announced or sent, is refused. Any
// outcome but Stored leaves no file behind: a partial installer is of no
// use and would fill the folder. `progress` (may be empty) hears of the
// transfer while it runs.
inline constexpr std::size_t kDownloadChunkBytes = 4096;
using InstallerPlace = std::function<std::string(std::int64_t size)>;
DownloadOutcome DownloadInstaller(HttpSession& session, const std::string& url,
                                  const InstallerPlace& placeFor, const DownloadProgress& progress,
                                  std::string& localPath, StoredFileIdentity& stored);

} // namespace orvane
