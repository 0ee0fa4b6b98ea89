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
// carries a valid signature of the publisher that signed the running
// program, naming it the print driver's installer of the expected version.
// The check reads from one read-only descriptor and that same descriptor is
// started (fork and fexecve: no shell, no guess at the file's type), so the
// file cannot be swapped between check and start. The descriptor stays open
// across the start, as the interpreter of a script installer ("#!") reads
// the script through it. Only a file that passed is made executable (owner
// only). The new process runs in a session of its own and inherits no other
// descriptors. Whether the start itself succeeded is reported back by the
// new process before it runs the installer.
InstallerStart StartVerifiedInstaller(const std::string& localPath, const StoredFileIdentity& stored,
                                      const ExpectedInstaller& expected);

} // namespace orvane
