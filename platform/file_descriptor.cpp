/*
 * Closes owned descriptors and moves bytes with raw read and write calls, repeating those a signal
 * interrupts; CopyAll passes each piece it reads to WriteAll.
 */
#include "file_descriptor.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace orvane {

void FileDescriptor::Reset(int fd) {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}

bool FileDescriptor::Close() {
    // The descriptor is given up before close runs, so the destructor cannot close the same number
    // again, even when close reports an error.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || close(fd) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes 0 bytes counts as a failure, since repeating it could loop without
        // progress.
        if (put <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool CopyAll(int from, int to) {
    constexpr std::size_t kCopyBufferSize = 64 * 1024;
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

} // namespace orvane
