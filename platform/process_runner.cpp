#include "process_runner.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane {

namespace {

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void RedirectToNull(int fd, StreamMode mode, int flags) {
        if (mode == StreamMode::Null) {
            posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0);
        }
    }
    void RedirectToPipe(int fd, StreamMode mode, int pipeEnd) {
        if (mode == StreamMode::Capture) {
            posix_spawn_file_actions_adddup2(&actions_, pipeEnd, fd);
        }
    }
    // Every standard stream as the options say; `pipeEnd` takes those captured.
    void SetUpStreams(const ProcessOptions& options, int pipeEnd) {
        RedirectToNull(STDIN_FILENO, options.input, O_RDONLY);
        RedirectToNull(STDOUT_FILENO, options.output, O_WRONLY);
        RedirectToNull(STDERR_FILENO, options.error, O_WRONLY);
        RedirectToPipe(STDOUT_FILENO, options.output, pipeEnd);
        RedirectToPipe(STDERR_FILENO, options.error, pipeEnd);
    }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

constexpr std::size_t kReadChunk = 4096;

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const auto& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    return arguments;
}

// The caller's environment with some settings replaced or added.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const std::vector<std::string>& changes) {
        for (char** entry = environ; *entry; ++entry) {
            const std::string setting = *entry;
            if (!ChangedBy(changes, setting)) {
                settings_.push_back(setting);
            }
        }
        settings_.insert(settings_.end(), changes.begin(), changes.end());
    }

    std::vector<char*> Pointers() const {
        std::vector<char*> pointers;
        for (const std::string& setting : settings_) {
            pointers.push_back(const_cast<char*>(setting.c_str()));
        }
        pointers.push_back(nullptr);
        return pointers;
    }

private:
    static std::string NameOf(const std::string& setting) { return setting.substr(0, setting.find('=')); }

    static bool ChangedBy(const std::vector<std::string>& changes, const std::string& setting) {
        return std::any_of(changes.begin(), changes.end(),
                           [&](const std::string& change) { return NameOf(change) == NameOf(setting); });
    }

    std::vector<std::string> settings_;
};

} // namespace

ProcessOutcome RunProcessAndWait(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessOutcome outcome;
    if (argv.empty() || argv.front().empty()) {
        outcome.startError = ENOENT;
        return outcome;
    }
    std::vector<char*> arguments = ArgumentPointers(argv);

    const bool capturing = options.output == StreamMode::Capture || options.error == StreamMode::Capture;
    int capture[2] = {-1, -1};
    if (capturing && pipe2(capture, O_CLOEXEC) != 0) {
        outcome.startError = errno;
        return outcome;
    }
    FileDescriptor readEnd(capture[0]);
    FileDescriptor writeEnd(capture[1]);

    SpawnActions actions;
    actions.SetUpStreams(options, writeEnd.get());
    const ChildEnvironment childEnvironment(options.environmentChanges);
    const auto environment = childEnvironment.Pointers();

    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, argv.front().c_str(), actions.get(), nullptr, arguments.data(), environment.data());
    if (error != 0) {
        outcome.startError = error;
        return outcome;
    }
    outcome.started = true;
    writeEnd.Reset();
    if (capturing) {
        outcome.captured = ReadToEnd(readEnd.get());
    }
    outcome.exitCode = WaitForExit(pid);
    return outcome;
}

StartedProcess StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    StartedProcess started;
    if (argv.empty() || argv.front().empty()) {
        started.startError = ENOENT;
        return started;
    }
    std::vector<char*> arguments = ArgumentPointers(argv);
    SpawnActions actions;
    actions.SetUpStreams(options, -1);
    const ChildEnvironment childEnvironment(options.environmentChanges);
    const auto environment = childEnvironment.Pointers();
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, argv.front().c_str(), actions.get(), nullptr, arguments.data(), environment.data());
    if (error != 0) {
        started.startError = error;
        return started;
    }
    started.pid = pid;
    return started;
}

bool ReapIfEnded(int pid) {
    int status = 0;
    pid_t ended = 0;
    do {
        ended = waitpid(pid, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    return ended != 0;
}

} // namespace orvane
