/*
 * A background thread polls done_ until the deadline, then opens and closes the FIFO's write end
 * repeatedly until Finish sets done_ and joins it.
 */
#include "fifo_watchdog.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::test {

FifoWatchdog::FifoWatchdog(std::string fifo, int patienceSeconds) : fifo_(std::move(fifo)) {
    thread_ = std::thread([this, patienceSeconds] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(patienceSeconds);
        while (!done_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (!done_) {
            // Set before the open, so it tells that the deadline passed, even if no reader was
            // waiting.
            woken_ = true;
            // Non-blocking: it fails while nobody reads, and is tried again.
            const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

FifoWatchdog::~FifoWatchdog() {
    Finish();
}

bool FifoWatchdog::Finish() {
    done_ = true;
    // Lets the destructor call Finish again after an explicit call.
    if (thread_.joinable()) {
        thread_.join();
    }
    return woken_;
}

} // namespace orvane::test
