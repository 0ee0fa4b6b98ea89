#include "wake_sources.h"

#include <cerrno>
#include <cstdint>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane {

WakeSources::WakeSources()
    : set_(epoll_create1(EPOLL_CLOEXEC)), poke_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    Add(poke_.get());
}

bool WakeSources::Add(int readable) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = readable;
    return set_.valid() && readable >= 0 && epoll_ctl(set_.get(), EPOLL_CTL_ADD, readable, &event) == 0;
}

void WakeSources::Remove(int readable) {
    if (set_.valid() && readable >= 0) {
        epoll_ctl(set_.get(), EPOLL_CTL_DEL, readable, nullptr);
    }
}

void WakeSources::Poke() {
    const std::uint64_t one = 1;
    ssize_t written = 0;
    do {
        written = write(poke_.get(), &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

void WakeSources::TakePokes() {
    std::uint64_t pokes = 0;
    ssize_t got = 0;
    do {
        got = read(poke_.get(), &pokes, sizeof pokes);
    } while (got < 0 && errno == EINTR);
}

FileDescriptor ChildEndDescriptor(int pid) {
    return FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

} // namespace orvane
