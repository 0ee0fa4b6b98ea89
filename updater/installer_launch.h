#pragma once

#include "updater/installer_download.h"
#include "updater/installer_signature.h"

#include <string>

namespace orvane {

enum class InstallerStart {
    Refused,    // not the stored file, or its signature did not pass; nothing ran
    NotStarted, // it passed, but the system could not start it
    Started,    // the installer's program is running
};

// Starts the downloaded installer when, and only when, it is the file that
// was stored (same device and inode, reached without following a link) and
// carries a valid signature that the build's trust anchor vouches for,
// naming it the print driver's installer of the expected version. The file
// is first copied into a sealed file in memory (memfd, sealed against any
// write, growth or shrinking); the check reads that copy and that copy is
// started (fork and fexecve: no shell, no guess at the file's type), so
// nothing can change the bytes between the check and the last one the
// installer (or a script's interpreter, "#!", which reads the script through
// the descriptor) reads. The downloaded file is not needed afterwards. The
// new process runs in a session of its own and inherits no other
// descriptors; `localPath` is its name (argv[0]). Whether the start itself
// succeeded is reported back by the new process before it runs the
// installer.
InstallerStart StartVerifiedInstaller(const std::string& localPath, const StoredFileIdentity& stored,
                                      const ExpectedInstaller& expected);

} // namespace orvane
