/*
 * Runs a thread that waits until Finish() reports the step over or the patience runs out, and then
 * sets the stop flag.
 */
#include "stop_watchdog.h"

namespace orvane::test {

StopWatchdog::StopWatchdog(std::chrono::milliseconds patience) {
    thread_ = std::thread([this, patience] {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, patience, [this] { return done_; })) {
            stop_ = true;
        }
    });
}

StopWatchdog::~StopWatchdog() {
    Finish();
}

bool StopWatchdog::Finish() {
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_all();
    // Joining first makes the returned flag final.
    if (thread_.joinable()) {
        thread_.join();
    }
    return stop_;
}

} // namespace orvane::test
