#pragma once

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace orvane::test {

// Reaps the child `pid`, waiting at most `patience`. The wait status
// (as waitpid gives it), or nullopt when the child is still running then, so
// a test can fail with a message of its own instead of hanging.
std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds patience);

} // namespace orvane::test
