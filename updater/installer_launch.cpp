#include "installer_launch.h"

#include "platform/file_descriptor.h"
#include "updater/installer_signature.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane {

namespace {

constexpr mode_t kOwnerOnlyExecutable = 0700;
constexpr int kFirstInheritedDescriptor = STDERR_FILENO + 1;
// What the new process ends with when the installer cannot be executed.
constexpr int kCannotExecuteStatus = 127;

bool IsTheStoredFile(int fd, const StoredFileIdentity& stored) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == stored.device &&
           info.st_ino == stored.inode && info.st_uid == geteuid();
}

// In the child only async-signal-safe calls: the parent may have threads.
void StartDescriptor(int fd, const std::string& path) {
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t child = fork();
    if (child != 0) {
        return; // the start's outcome is not waited for
    }
    setsid();
    close_range(kFirstInheritedDescriptor, ~0U, CLOSE_RANGE_CLOEXEC);
    fexecve(fd, argv.data(), environ);
    _exit(kCannotExecuteStatus);
}

} // namespace

bool StartVerifiedInstaller(const std::string& localPath, const StoredFileIdentity& stored) {
    const std::optional<PublisherCertificate> publisher = PublisherOfRunningProgram();
    if (!publisher) {
        return false; // an unsigned program has no publisher to trust
    }
    FileDescriptor installer(open(localPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!installer.valid() || !IsTheStoredFile(installer.get(), stored) ||
        !IsSignedByPublisher(installer.get(), *publisher) ||
        fchmod(installer.get(), kOwnerOnlyExecutable) != 0) {
        return false;
    }
    StartDescriptor(installer.get(), localPath);
    return true;
}

} // namespace orvane
