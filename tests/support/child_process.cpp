/*
 * Starts a child with posix_spawn, then reaps it by polling waitpid without blocking against a
 * steady-clock deadline. FinishChild builds on WaitForChild and turns the raw wait status into an
 * exit code.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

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
        // Checked after waitpid, so even a patience of zero looks once and can reap a child that
        // has already ended.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

pid_t SpawnChild(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& argument : argv) {
        // The pointers borrow the strings of argv, which must stay unchanged until posix_spawn
        // returns.
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) == 0 ? pid : -1;
}

std::optional<int> FinishChild(pid_t pid, std::chrono::milliseconds patience) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::optional<int> status = WaitForChild(pid, patience);
    if (!status) {
        kill(pid, SIGKILL);
        // This second wait only reaps the killed child; its status is dropped.
        WaitForChild(pid, patience);
        return std::nullopt;
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

} // namespace orvane::test
