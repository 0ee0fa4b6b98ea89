#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvane::test {

// Guards a step that can be abandoned through a stop flag and that should
// have ended by itself (by its time limit, say): if it still runs after
// `patience`, the watchdog sets the flag, so that the test ends and reports
// the wait instead of hanging until the test runner's time-out.
class StopWatchdog {
public:
    explicit StopWatchdog(std::chrono::milliseconds patience);
    ~StopWatchdog();
    StopWatchdog(const StopWatchdog&) = delete;
    StopWatchdog& operator=(const StopWatchdog&) = delete;

    // The flag to hand to the step.
    const std::atomic<bool>* flag() const { return &stop_; }

    // Call when the step is over; true when the watchdog had to stop it.
    bool Finish();

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace orvane::test
