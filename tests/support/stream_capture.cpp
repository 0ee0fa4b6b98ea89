/*
 * Swaps a descriptor for a temporary file and, on Take(), swaps it back and reads the file.
 */
#include "stream_capture.h"

#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace orvane::test {

StreamCapture::StreamCapture(int fd) : fd_(fd) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-capture-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int file = mkstemp(name.data());
    file_ = name.data();
    // Text buffered earlier belongs to the old target, so it leaves before the swap.
    std::fflush(nullptr);
    saved_ = dup(fd_);
    dup2(file, fd_);
    close(file);
}

StreamCapture::~StreamCapture() {
    Take();
}

std::string StreamCapture::Take() {
    // Later calls, the destructor's included, just return the stored text.
    if (!taken_) {
        taken_ = true;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        text_ = ReadFileBytes(file_);
        unlink(file_.c_str());
    }
    return text_;
}

} // namespace orvane::test
