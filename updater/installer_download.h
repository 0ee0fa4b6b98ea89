#pragma once

#include "updater/download_progress.h"

#include <string>
#include <sys/types.h>

namespace orvane {

class HttpSession;

enum class DownloadOutcome {
    Stored,       // every byte of the reply is in the local file
    CannotOpen,   // the URL could not be opened
    CannotCreate, // the local file could not be created
    Incomplete,   // the transfer broke off, or a write fell short
};

// Which file was written, so that the one checked and started later is
// known to be that very file.
struct StoredFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Downloads `url` into `localPath` with the wait cursor showing: the file is
// created anew, owner-only (a link or file planted under that name is
// removed, never followed), and filled with the reply read in pieces of
// kDownloadChunkBytes (written to the file in larger batches).
// A transfer that breaks off leaves what arrived in the file. `progress`
// (may be empty) hears of the transfer while it runs.
inline constexpr std::size_t kDownloadChunkBytes = 4096;
DownloadOutcome DownloadInstaller(HttpSession& session, const std::string& url, const std::string& localPath,
                                  const DownloadProgress& progress, StoredFileIdentity& stored);

} // namespace orvane
