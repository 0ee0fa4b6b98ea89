#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvane::service {

// Raised once when the service is asked to stop, so that deliberate pauses
// (delayed or trickled replies) end at once instead of holding up the exit.
class StopSignal {
public:
    void Trigger() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    // Waits for `duration`; false when the wait ended early because of a stop.
    bool SleepFor(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, duration, [this] { return stopped_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

} // namespace orvane::service
