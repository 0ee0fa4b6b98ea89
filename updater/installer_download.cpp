#include "installer_download.h"

#include "platform/file_descriptor.h"
#include "platform/wait_cursor.h"
#include "updater/update_addresses.h"
#include "updater/updater_http.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr mode_t kOwnerReadWrite = 0600;
// How often at most the listener hears of the transfer; often enough for a
// window to paint smoothly, seldom enough to cost nothing.
constexpr auto kProgressInterval = std::chrono::milliseconds(40);
// The pieces are handed to the file system in batches of this size: one
// write call per 4096-byte piece costs more than the transfer itself.
constexpr std::size_t kWriteBatchBytes = 64 * 1024;

// Tells the listener how far the transfer is, at most once per interval
// unless asked to tell now.
class ProgressReporter {
public:
    explicit ProgressReporter(const DownloadProgress& listener) : listener_(listener) {}

    void Report(std::uint64_t received, std::int64_t total, bool now = false) {
        if (!listener_) {
            return;
        }
        const auto time = std::chrono::steady_clock::now();
        if (now || time - last_ >= kProgressInterval) {
            last_ = time;
            listener_(received, total);
        }
    }

private:
    const DownloadProgress& listener_;
    std::chrono::steady_clock::time_point last_{};
};

// A fresh file that nobody else has open: whatever has the name now (an
// earlier download, a planted link) is removed first, and O_EXCL with
// O_NOFOLLOW refuses anything that appears in between.
FileDescriptor CreateFreshFile(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return FileDescriptor();
    }
    FileDescriptor file(
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerReadWrite));
    // The umask may only take rights away; the owner needs both.
    if (file.valid() && fchmod(file.get(), kOwnerReadWrite) != 0) {
        return FileDescriptor();
    }
    return file;
}

bool IdentityOf(int fd, StoredFileIdentity& identity) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return false;
    }
    identity = StoredFileIdentity{info.st_dev, info.st_ino};
    return true;
}

// Collects the pieces for the file and writes them in batches. A failed
// write is reported by the call that made it; Flush writes what is left, so
// the file holds every piece that was accepted.
class BatchedFileWriter {
public:
    explicit BatchedFileWriter(int fd) : fd_(fd) { batch_.reserve(kWriteBatchBytes); }

    bool Write(std::string_view piece) {
        if (batch_.size() + piece.size() > kWriteBatchBytes && !Flush()) {
            return false;
        }
        batch_.append(piece);
        return true;
    }

    bool Flush() {
        const bool written = WriteAll(fd_, batch_);
        batch_.clear();
        return written;
    }

private:
    int fd_;
    std::string batch_;
};

// Reads pieces from the request and writes each to the file until the
// reply ends.
DownloadOutcome CopyReply(HttpRequest& request, int fd, std::uint64_t& received, std::int64_t total,
                          ProgressReporter& reporter) {
    reporter.Report(received, total, true);
    BatchedFileWriter writer(fd);
    char chunk[kDownloadChunkBytes];
    for (;;) {
        const std::int64_t got = request.Read(chunk, sizeof chunk);
        if (got < 0) {
            return DownloadOutcome::Incomplete;
        }
        if (got == 0) {
            reporter.Report(received, total, true);
            return writer.Flush() ? DownloadOutcome::Stored : DownloadOutcome::Incomplete;
        }
        received += static_cast<std::uint64_t>(got);
        if (received > static_cast<std::uint64_t>(kLargestInstallerBytes)) {
            return DownloadOutcome::TooLarge; // it said less, or nothing
        }
        if (!writer.Write(std::string_view(chunk, static_cast<std::size_t>(got)))) {
            return DownloadOutcome::Incomplete;
        }
        reporter.Report(received, total);
    }
}

// Creates the local file, copies the reply into it and closes it.
DownloadOutcome StoreReply(HttpRequest& request, const std::string& localPath, std::uint64_t& received,
                           std::int64_t total, ProgressReporter& reporter, StoredFileIdentity& stored) {
    FileDescriptor file = CreateFreshFile(localPath);
    if (!file.valid() || !IdentityOf(file.get(), stored)) {
        return DownloadOutcome::CannotCreate;
    }
    const DownloadOutcome outcome = CopyReply(request, file.get(), received, total, reporter);
    // A late write error reported at close means the file is not complete.
    const bool closed = file.Close();
    return outcome == DownloadOutcome::Stored && !closed ? DownloadOutcome::Incomplete : outcome;
}

} // namespace

DownloadOutcome DownloadInstaller(HttpSession& session, const std::string& url,
                                  const InstallerPlace& placeFor, const DownloadProgress& progress,
                                  std::string& localPath, StoredFileIdentity& stored) {
    ProgressReporter reporter(progress);
    std::uint64_t received = 0;
    std::int64_t total = -1;
    localPath.clear();
    auto waitTick = [&reporter, &received, &total] { reporter.Report(received, total); };
    std::unique_ptr<HttpRequest> request = session.OpenUrl(url, waitTick);
    if (!request) {
        return DownloadOutcome::CannotOpen;
    }
    total = request->ContentLength();
    if (total > kLargestInstallerBytes) {
        return DownloadOutcome::TooLarge;
    }
    localPath = placeFor(total);
    if (localPath.empty()) {
        return DownloadOutcome::NoRoom;
    }
    const ScopedWaitCursor waitCursor;
    const DownloadOutcome outcome = StoreReply(*request, localPath, received, total, reporter, stored);
    request.reset(); // the file is closed, then the request, then the cursor goes
    if (outcome != DownloadOutcome::Stored && outcome != DownloadOutcome::CannotCreate) {
        unlink(localPath.c_str());
    }
    return outcome;
}

} // namespace orvane
