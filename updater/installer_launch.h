#pragma once

#include "updater/installer_download.h"

#include <string>

namespace orvane {

// Starts the downloaded installer when, and only when, it is the file that
// was stored (same device and inode, reached without following a link) and
// carries a valid signature of the publisher that signed the running
// program. The check reads from one read-only descriptor and that same
// descriptor is started (fork and fexecve: no shell, no guess at the file's
// type), so the file cannot be swapped between check and start. Only a file
// that passed is made executable (owner only). The new process runs in a
// session of its own and inherits no other descriptors. False when the file
// was refused and nothing was started; true once the start was attempted.
bool StartVerifiedInstaller(const std::string& localPath, const StoredFileIdentity& stored);

} // namespace orvane
