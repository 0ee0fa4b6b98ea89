#pragma once

#include <string_view>
#include <utility>

namespace orvane {

// Owns an open file descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Hands the descriptor over; this object no longer closes it.
    int Release() { return std::exchange(fd_, -1); }
    // Closes the current descriptor (if any) and owns `fd` from now on.
    void Reset(int fd = -1);
    // Closes now and tells whether the kernel reported a late write error.
    bool Close();

private:
    int fd_ = -1;
};

// Writes every byte to `fd`, going on after partial writes and interrupted
// calls; false on any other failure.
bool WriteAll(int fd, std::string_view bytes);

// Copies everything `from` still holds to `to`, in large pieces; false when a
// read or a write fails (what was copied so far stays written).
bool CopyAll(int from, int to);

} // namespace orvane
