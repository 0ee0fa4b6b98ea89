#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace orvane::test {

// Guards a step that must never wait on a FIFO nobody writes. If the step is
// still running after `patienceSeconds`, the watchdog opens the FIFO for
// writing and closes it again, which ends any read waiting there, so the test
// ends and reports the wait instead of hanging until its time-out.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo, int patienceSeconds = 10);
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Call when the step is over; true when it had to be woken.
    bool Finish();

private:
    std::string fifo_;
    std::atomic<bool> done_{false};
    std::atomic<bool> woken_{false};
    std::thread thread_;
};

} // namespace orvane::test
