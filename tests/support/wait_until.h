#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvane::test {

// Waits until `done` holds, looking every tenth of a second, at most
// `patience`; false when it never did, so that the caller fails with a
// message of its own.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace orvane::test
