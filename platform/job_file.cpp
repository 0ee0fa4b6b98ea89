/*
 * Checks a path's file type before its file is read or deleted. Opening and the non-empty check
 * follow symbolic links, while RemoveJobFile and IsRegularFile use lstat and judge the link
 * itself.
 */
#include "job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

int OpenRegularFileForReading(const std::string& path) {
    // O_NONBLOCK makes opening a FIFO without a writer return at once
    // instead of waiting for one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // fstat examines the file already open, so replacing the path after open cannot change which
    // file is judged.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    // Only O_NONBLOCK is cleared; the other status flags are written back as read.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool IsNonEmptyRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

void RemoveJobFile(const std::string& path) {
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
        unlink(path.c_str());
    }
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace orvane
