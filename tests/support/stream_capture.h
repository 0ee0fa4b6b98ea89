#pragma once

#include <string>

namespace orvane::test {

// Captures what this process writes to its standard output or error stream
// (file descriptor level, so C stdio and child processes are caught too)
// until Take() or destruction.
class StreamCapture {
public:
    explicit StreamCapture(int fd);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Restores the stream and returns everything written meanwhile.
    std::string Take();

private:
    int fd_;
    int saved_ = -1;
    std::string file_;
    bool taken_ = false;
    std::string text_;
};

} // namespace orvane::test
