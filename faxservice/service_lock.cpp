#include "faxservice/service_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kServiceFolderName = "faxd";
constexpr const char* kLockFileName = "lock";
constexpr mode_t kPrivateFileMode = 0600;
// A look by NorvikUI holds the lock for microseconds; another service holds
// it for good. A second of tries tells the two apart.
constexpr int kClaimTries = 10;
constexpr auto kClaimPause = std::chrono::milliseconds(100);

} // namespace

std::string FaxServiceFolder(const std::string& baseFolder) {
    return baseFolder + kServiceFolderName;
}

std::string FaxServiceLockPath(const std::string& baseFolder) {
    return FaxServiceFolder(baseFolder) + "/" + kLockFileName;
}

bool IsFaxServiceRunning(const std::string& baseFolder) {
    const int fd = open(FaxServiceLockPath(baseFolder).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false; // never started here
    }
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // releases a shared lock taken here
    return held;
}

ServiceClaim ClaimFaxServiceLock(const std::string& baseFolder, int& lockFd) {
    lockFd = open(FaxServiceLockPath(baseFolder).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                  kPrivateFileMode);
    if (lockFd < 0) {
        return ServiceClaim::Failed;
    }
    for (int attempt = 1; attempt <= kClaimTries; ++attempt) {
        if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
            return ServiceClaim::Claimed;
        }
        if (errno != EWOULDBLOCK) {
            return ServiceClaim::Failed;
        }
        std::this_thread::sleep_for(kClaimPause);
    }
    return ServiceClaim::HeldByAnother;
}

} // namespace orvane
