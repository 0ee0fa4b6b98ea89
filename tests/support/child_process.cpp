#include "child_process.h"

#include <cerrno>
#include <sys/wait.h>
#include <thread>

namespace orvane::test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

} // namespace

std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace orvane::test
