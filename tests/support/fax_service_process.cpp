/*
 * Runs the substitute service as a child process and finds out its port from the first line it
 * prints. The constructor passes port 0, connects the child's standard output to a pipe and blocks
 * until that line arrives, the pipe ends or the start timeout passes. Stop ends the child with
 * SIGTERM, then with SIGKILL if needed, and the destructor relies on it. ScopedApiBase sets the
 * two environment variables that lead programs to such a service.
 */
#include "fax_service_process.h"
#include "tests/support/build_paths.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kStopTimeoutMs = 10000;
constexpr auto kStopPollInterval = std::chrono::milliseconds(5);
constexpr const char* kListeningPrefix = "listening on 127.0.0.1:";

// Reads the service's first line from `fd`, waiting at most kStartTimeoutMs.
std::string ReadFirstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            break;
        }
        pollfd pfd{fd, POLLIN, 0};
        // A timeout and an interrupted poll both return to the top, where the deadline decides
        // whether to go on.
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    // Without a newline, find gives npos and substr keeps all that was read, so the caller's error
    // message can show a partial line.
    return line.substr(0, line.find('\n'));
}

// Reaps `pid`; waits at most `timeoutMs` (for ever when negative). False
// when it is still running.
bool WaitForExit(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        // An error other than EINTR, such as ECHILD for a child already reaped, also counts as
        // gone.
        if (done == pid || (done < 0 && errno != EINTR)) {
            return true;
        }
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (done == 0) {
            std::this_thread::sleep_for(kStopPollInterval);
        }
    }
}

} // namespace

std::string DevCaFile() {
    return std::string(orvane::test::kDevCertDir) + "/ca.pem";
}
std::string DevCertFile(const std::string& baseName) {
    return std::string(orvane::test::kDevCertDir) + "/" + baseName + ".pem";
}
std::string DevKeyFile(const std::string& baseName) {
    return std::string(orvane::test::kDevCertDir) + "/" + baseName + ".key";
}

FaxServiceProcess::FaxServiceProcess(FaxServiceOptions options) {
    std::vector<std::string> args = {orvane::test::kServiceBinary,
                                     "--port",
                                     "0",
                                     "--cert",
                                     DevCertFile(options.certificate),
                                     "--key",
                                     DevKeyFile(options.certificate),
                                     "--fixtures",
                                     options.fixtures,
                                     "--outbox",
                                     outbox_.path()};
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        // These pointers lead into the strings of args, so args must not change from here until
        // the spawn.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec, so services started at the same time from other threads
    // do not inherit this pipe and hold it open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy that dup2 makes on standard output has no close-on-exec flag, so it survives the
    // exec while the original pipe ends do not.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before reading; otherwise a service that dies early would
    // never give end of file, and the read could block past the timeout.
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start the substitute service " + args[0]);
    }
    const std::string line = ReadFirstLine(pipeFds[0]);
    close(pipeFds[0]);
    if (!line.starts_with(kListeningPrefix)) {
        // The destructor does not run when a constructor throws, so the child has to be stopped
        // here.
        Stop();
        throw std::runtime_error("the substitute service did not start: '" + line + "'");
    }
    port_ = std::stoi(line.substr(std::string(kListeningPrefix).size()));
}

FaxServiceProcess::~FaxServiceProcess() {
    Stop();
}

std::string FaxServiceProcess::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void FaxServiceProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    // A service that does not stop in time is killed, so a test cannot hang here.
    if (!WaitForExit(pid_, kStopTimeoutMs)) {
        kill(pid_, SIGKILL);
        WaitForExit(pid_, -1);
    }
    // Makes a second Stop do nothing, so the destructor after an explicit Stop does not signal a
    // process id that may belong to another process by then.
    pid_ = -1;
}

ScopedApiBase::ScopedApiBase(const std::string& baseUrl)
    : base_("ORVANE_API_BASE", baseUrl), ca_("ORVANE_CA_FILE", DevCaFile()) {}

} // namespace orvane::test
