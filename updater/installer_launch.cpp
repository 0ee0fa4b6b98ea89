#include "installer_launch.h"

#include "platform/file_descriptor.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane {

namespace {

constexpr const char* kSealedCopyName = "tidewatch-installer";
// Nothing may change the copy's bytes, its size, or these seals.
constexpr int kSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
constexpr std::size_t kCopyStepBytes = 1 << 20;
constexpr int kFirstInheritedDescriptor = STDERR_FILENO + 1;
// What the new process ends with when the installer cannot be executed.
constexpr int kCannotExecuteStatus = 127;
// How long the new process may take to reach the installer's start: it only
// clears a flag and calls fexecve, so this is never reached unless the
// machine stalls.
constexpr int kStartReportPatienceMs = 10000;

bool IsTheStoredFile(int fd, const StoredFileIdentity& stored) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == stored.device &&
           info.st_ino == stored.inode && info.st_uid == geteuid();
}

// In the child only async-signal-safe calls: the parent may have threads.
// A failed fexecve sends its errno through `report`; a successful one closes
// `report` (close-on-exec), which the parent reads as the start.
[[noreturn]] void ExecuteInChild(int fd, char* const argv[], int report) {
    setsid();
    close_range(kFirstInheritedDescriptor, ~0U, CLOSE_RANGE_CLOEXEC);
    // The script's interpreter opens the script as /dev/fd/<fd>: the
    // descriptor must outlive the exec.
    fcntl(fd, F_SETFD, 0);
    fexecve(fd, argv, environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
    _exit(kCannotExecuteStatus);
}

// True when the child reached the installer: its report pipe closed with
// nothing in it.
bool ChildReachedInstaller(pid_t child, int report) {
    pollfd ready{report, POLLIN, 0};
    int polled = 0;
    do {
        polled = poll(&ready, 1, kStartReportPatienceMs);
    } while (polled < 0 && errno == EINTR);
    int error = 0;
    ssize_t got = -1;
    if (polled > 0) {
        do {
            got = read(report, &error, sizeof error);
        } while (got < 0 && errno == EINTR);
    }
    if (got == 0) {
        return true; // the started installer is not waited for
    }
    kill(child, SIGKILL); // it has not got past the exec, so this is still our child
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

bool StartDescriptor(int fd, const std::string& path) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    FileDescriptor readEnd(report[0]);
    FileDescriptor writeEnd(report[1]);
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        ExecuteInChild(fd, argv.data(), writeEnd.get());
    }
    writeEnd.Reset(); // only the child's copy may keep the pipe open
    return ChildReachedInstaller(child, readEnd.get());
}

// A sealed copy in memory of the file open at `fd`: once made, nobody (the
// user's other programs included) can change, grow or shrink it, so the
// bytes the signature check reads are the bytes that run, up to the last
// line a script's interpreter reads. Invalid when it cannot be made.
FileDescriptor SealedCopy(int fd) {
    FileDescriptor copy(memfd_create(kSealedCopyName, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy.valid()) {
        return copy;
    }
    off_t offset = 0;
    for (;;) {
        const ssize_t sent = sendfile(copy.get(), fd, &offset, kCopyStepBytes);
        if (sent == 0) {
            break;
        }
        if (sent < 0 && errno != EINTR) {
            return FileDescriptor();
        }
    }
    if (fcntl(copy.get(), F_ADD_SEALS, kSeals) != 0) {
        return FileDescriptor();
    }
    return copy;
}

} // namespace

InstallerStart StartVerifiedInstaller(const std::string& localPath, const StoredFileIdentity& stored,
                                      const ExpectedInstaller& expected) {
    FileDescriptor downloaded(open(localPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!downloaded.valid() || !IsTheStoredFile(downloaded.get(), stored)) {
        return InstallerStart::Refused;
    }
    const FileDescriptor installer = SealedCopy(downloaded.get());
    if (!installer.valid() || !IsExpectedInstaller(installer.get(), expected)) {
        return InstallerStart::Refused;
    }
    return StartDescriptor(installer.get(), localPath) ? InstallerStart::Started : InstallerStart::NotStarted;
}

} // namespace orvane
