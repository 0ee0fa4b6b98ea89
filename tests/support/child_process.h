#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// Reaps the child `pid`, waiting at most `patience`. The wait status
// (as waitpid gives it), or nullopt when the child is still running then, so
// a test can fail with a message of its own instead of hanging.
std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds patience);

// Starts argv[0] (a path) with the arguments and this process's environment;
// -1 when it cannot be started.
pid_t SpawnChild(const std::vector<std::string>& argv);

// The child's exit code once it ends within `patience`; -1 when it ended by
// a signal. A child still running then is killed and reaped, and nullopt
// tells the caller to fail with a message of its own.
std::optional<int> FinishChild(pid_t pid, std::chrono::milliseconds patience);

} // namespace orvane::test
