#include "process_runner.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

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
    void ReadFrom(int pipeEnd) { posix_spawn_file_actions_adddup2(&actions_, pipeEnd, STDIN_FILENO); }
    // The child keeps `fd` under its number: a dup2 onto itself clears its
    // close-on-exec flag in the child alone.
    void KeepOpen(int fd) { posix_spawn_file_actions_adddup2(&actions_, fd, fd); }
    void RedirectToPipe(int fd, StreamMode mode, int pipeEnd, int apartPipeEnd) {
        if (mode == StreamMode::Capture) {
            posix_spawn_file_actions_adddup2(&actions_, pipeEnd, fd);
        } else if (mode == StreamMode::CaptureApart) {
            posix_spawn_file_actions_adddup2(&actions_, apartPipeEnd, fd);
        }
    }
    // Every standard stream as the options say; `pipeEnd` takes those
    // captured, `apartPipeEnd` the error stream captured apart.
    void SetUpStreams(const ProcessOptions& options, int pipeEnd, int apartPipeEnd = -1) {
        RedirectToNull(STDIN_FILENO, options.input, O_RDONLY);
        RedirectToNull(STDOUT_FILENO, options.output, O_WRONLY);
        RedirectToNull(STDERR_FILENO, options.error, O_WRONLY);
        RedirectToPipe(STDOUT_FILENO, options.output, pipeEnd, apartPipeEnd);
        RedirectToPipe(STDERR_FILENO, options.error, pipeEnd, apartPipeEnd);
    }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

constexpr std::size_t kReadChunk = 4096;

// A pipe when one is `wanted`; false only when it cannot be made.
bool OpenPipe(bool wanted, FileDescriptor& readEnd, FileDescriptor& writeEnd) {
    int ends[2] = {-1, -1};
    if (!wanted) {
        return true;
    }
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    return true;
}

// The read end of a pipe that already holds all of `text` and whose write
// end is closed: the child reads the text, then the end of its input. An
// invalid descriptor (errno set) when the pipe cannot take it.
FileDescriptor PipeHolding(const std::string& text) {
    FileDescriptor readEnd, writeEnd;
    if (text.size() > kLargestInputText) {
        errno = E2BIG;
        return readEnd;
    }
    if (!OpenPipe(true, readEnd, writeEnd)) {
        return FileDescriptor();
    }
    const int capacity = fcntl(writeEnd.get(), F_GETPIPE_SZ);
    if (capacity >= 0 && static_cast<std::size_t>(capacity) < text.size() &&
        fcntl(writeEnd.get(), F_SETPIPE_SZ, static_cast<int>(kLargestInputText)) < 0) {
        return FileDescriptor();
    }
    // The pipe is empty and large enough: the write never waits for a reader.
    if (!WriteAll(writeEnd.get(), text) || !writeEnd.Close()) {
        return FileDescriptor();
    }
    return readEnd;
}

// How often a bounded run looks whether its child has ended: short beside
// any program worth a time limit, long enough to cost nothing.
constexpr std::chrono::milliseconds kExitCheckInterval{10};
constexpr int kPollForever = -1;

// When a run gives up on its child: a deadline (when it has a time limit)
// and a stop flag, either of which may be missing.
class RunBounds {
public:
    explicit RunBounds(const ProcessOptions& options) : stop_(options.stop) {
        if (options.timeLimit.count() > 0) {
            deadline_ = std::chrono::steady_clock::now() + options.timeLimit;
        }
    }

    bool Bounded() const { return deadline_.has_value() || stop_ != nullptr; }
    bool Abandoned() const { return stop_ != nullptr && stop_->load(); }
    bool TimedOut() const { return deadline_ && std::chrono::steady_clock::now() >= *deadline_; }
    bool Reached() const { return Abandoned() || TimedOut(); }

    // How long one wait may block before the bounds are looked at again:
    // never longer than `interval`, nor past the deadline.
    std::chrono::milliseconds NextWait(std::chrono::milliseconds interval) const {
        if (!deadline_) {
            return interval;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        return std::clamp(left, std::chrono::milliseconds{0}, interval);
    }

    // poll()'s time-out: for ever when unbounded.
    int PollMilliseconds() const {
        return Bounded() ? static_cast<int>(NextWait(kStopCheckInterval).count()) : kPollForever;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    const std::atomic<bool>* stop_ = nullptr;
};

// Reads both pipes (either may be -1) until each has ended, whichever the
// child fills first: a child blocked on a full pipe that is not read would
// never end. False when the bounds were reached first.
bool ReadToEnd(int first, std::string& firstText, int second, std::string& secondText,
               const RunBounds& bounds) {
    pollfd pipes[] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    std::string* texts[] = {&firstText, &secondText};
    char buffer[kReadChunk];
    while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
        if (bounds.Reached()) {
            return false;
        }
        const int ready = poll(pipes, 2, bounds.PollMilliseconds());
        if (ready < 0 && errno != EINTR) {
            return true;
        }
        if (ready <= 0) {
            continue;
        }
        for (int which = 0; which < 2; ++which) {
            if (pipes[which].fd < 0 || pipes[which].revents == 0) {
                continue;
            }
            const ssize_t got = read(pipes[which].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[which]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                pipes[which].fd = -1;
            }
        }
    }
    return true;
}

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return ExitCodeOf(status);
}

// The child's exit code once it ends; nullopt when the bounds are reached
// first (the child still runs then).
std::optional<int> WaitForExitWithin(pid_t pid, const RunBounds& bounds) {
    if (!bounds.Bounded()) {
        return WaitForExit(pid);
    }
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            return ExitCodeOf(status);
        }
        if (ended < 0 && errno != EINTR) {
            return -1;
        }
        if (bounds.Reached()) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(bounds.NextWait(kExitCheckInterval));
    }
}

// Kills the child's whole process group (the child leads it), so that
// nothing it started keeps running or keeps our pipes open, and reaps it.
int KillAndReap(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    return WaitForExit(pid);
}

// The attributes of a bounded child: a process group of its own, which
// KillAndReap can end whole. A child in a session of its own (which has no
// controlling terminal) leads a group of its own too.
class SpawnAttributes {
public:
    SpawnAttributes(bool ownGroup, bool ownSession) {
        posix_spawnattr_init(&attributes_);
        if (ownSession) {
            // Not with POSIX_SPAWN_SETPGROUP: a session leader may not change its group.
            posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID);
        } else if (ownGroup) {
            posix_spawnattr_setpgroup(&attributes_, 0);
            posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
        }
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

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

// Reads what a started child writes to the capturing pipes (either may be
// -1) and waits for its end within the bounds, killing it past them.
void WaitForRun(pid_t pid, int output, int errorApart, const RunBounds& bounds, ProcessOutcome& outcome) {
    std::optional<int> exitCode;
    if (ReadToEnd(output, outcome.captured, errorApart, outcome.capturedError, bounds)) {
        exitCode = WaitForExitWithin(pid, bounds);
    }
    if (!exitCode) {
        outcome.abandoned = bounds.Abandoned();
        outcome.timedOut = !outcome.abandoned;
        exitCode = KillAndReap(pid);
    }
    outcome.exitCode = *exitCode;
}

// The pipes that bring the parent what a child writes, as the options ask
// (an end is -1 where nothing is captured).
struct CapturePipes {
    FileDescriptor readEnd, writeEnd, apartReadEnd, apartWriteEnd;

    bool Open(const ProcessOptions& options) {
        const bool capturing = options.output == StreamMode::Capture || options.error == StreamMode::Capture;
        const bool capturingApart = options.error == StreamMode::CaptureApart;
        return OpenPipe(capturing, readEnd, writeEnd) &&
               OpenPipe(capturingApart, apartReadEnd, apartWriteEnd);
    }
};

// Starts argv[0] with the actions, the attributes (may be null) and the
// options' environment: 0 with `pid` set, else the error.
int Spawn(const std::vector<std::string>& argv, SpawnActions& actions, const posix_spawnattr_t* attributes,
          const ProcessOptions& options, pid_t& pid) {
    if (argv.empty() || argv.front().empty()) {
        return ENOENT;
    }
    std::vector<char*> arguments = ArgumentPointers(argv);
    const ChildEnvironment childEnvironment(options.environmentChanges);
    const auto environment = childEnvironment.Pointers();
    return posix_spawn(&pid, argv.front().c_str(), actions.get(), attributes, arguments.data(),
                       environment.data());
}

} // namespace

ProcessOutcome RunProcessAndWait(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessOutcome outcome;
    if (argv.empty() || argv.front().empty()) {
        outcome.startError = ENOENT;
        return outcome;
    }
    CapturePipes pipes;
    if (!pipes.Open(options)) {
        outcome.startError = errno;
        return outcome;
    }

    const bool givenText = options.input == StreamMode::Text;
    FileDescriptor inputEnd;
    if (givenText) {
        inputEnd = PipeHolding(options.inputText);
        if (!inputEnd.valid()) {
            outcome.startError = errno;
            return outcome;
        }
    }

    SpawnActions actions;
    actions.SetUpStreams(options, pipes.writeEnd.get(), pipes.apartWriteEnd.get());
    if (givenText) {
        actions.ReadFrom(inputEnd.get());
    }
    const RunBounds bounds(options);
    const SpawnAttributes attributes(bounds.Bounded(), givenText);
    pid_t pid = 0;
    if (const int error = Spawn(argv, actions, attributes.get(), options, pid); error != 0) {
        outcome.startError = error;
        return outcome;
    }
    outcome.started = true;
    inputEnd.Reset();
    pipes.writeEnd.Reset();
    pipes.apartWriteEnd.Reset();
    WaitForRun(pid, pipes.readEnd.get(), pipes.apartReadEnd.get(), bounds, outcome);
    return outcome;
}

StartedProcess StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    StartedProcess started;
    SpawnActions actions;
    actions.SetUpStreams(options, -1);
    ProcessOptions childOptions = options;
    if (options.readyDescriptor >= 0) {
        actions.KeepOpen(options.readyDescriptor);
        childOptions.environmentChanges.push_back(std::string(kReadyDescriptorSetting) + "=" +
                                                  std::to_string(options.readyDescriptor));
    }
    pid_t pid = 0;
    if (const int error = Spawn(argv, actions, nullptr, childOptions, pid); error != 0) {
        started.startError = error;
        return started;
    }
    started.pid = pid;
    return started;
}

FileDescriptor TakeReadyDescriptor() {
    const char* setting = std::getenv(kReadyDescriptorSetting);
    const std::string value = setting ? setting : "";
    unsetenv(kReadyDescriptorSetting);
    int fd = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || fd <= STDERR_FILENO) {
        return FileDescriptor();
    }
    // Only a pipe is ours to close: a stray setting must never take a
    // descriptor this program opened for something else.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        return FileDescriptor();
    }
    return FileDescriptor(fd);
}

bool ReapIfEnded(int pid) {
    int status = 0;
    pid_t ended = 0;
    do {
        ended = waitpid(pid, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    return ended != 0;
}

PreparedProcess::PreparedProcess(const std::vector<std::string>& argv, ProcessOptions options)
    : options_(std::move(options)) {
    FileDescriptor inputRead, inputWrite;
    CapturePipes pipes;
    if (!OpenPipe(true, inputRead, inputWrite) || !pipes.Open(options_)) {
        startError_ = errno;
        return;
    }
    SpawnActions actions;
    options_.input = StreamMode::Inherit;
    actions.SetUpStreams(options_, pipes.writeEnd.get(), pipes.apartWriteEnd.get());
    actions.ReadFrom(inputRead.get());
    const SpawnAttributes attributes(true, false);
    pid_t pid = 0;
    if (const int error = Spawn(argv, actions, attributes.get(), options_, pid); error != 0) {
        startError_ = error;
        return;
    }
    pid_ = pid;
    input_ = std::move(inputWrite);
    output_ = std::move(pipes.readEnd);
    errorApart_ = std::move(pipes.apartReadEnd);
}

PreparedProcess::~PreparedProcess() {
    if (pid_ > 0) {
        KillAndReap(pid_);
    }
}

ProcessOutcome PreparedProcess::Run(const std::string& inputText) {
    ProcessOutcome outcome;
    if (pid_ <= 0) {
        outcome.startError = startError_ != 0 ? startError_ : ECHILD;
        return outcome;
    }
    outcome.started = true;
    const pid_t pid = std::exchange(pid_, -1);
    // A pipe made this large holds the whole text: writing it never waits
    // for the program, even one that reads nothing (it is bounded below).
    const bool fits = inputText.size() <= kLargestInputText &&
                      fcntl(input_.get(), F_SETPIPE_SZ, static_cast<int>(kLargestInputText)) >= 0;
    const bool handed = fits && WriteAll(input_.get(), inputText);
    const int handError = fits ? errno : E2BIG;
    input_.Reset();
    if (!handed) {
        outcome.startError = handError;
        outcome.exitCode = KillAndReap(pid);
        return outcome;
    }
    WaitForRun(pid, output_.get(), errorApart_.get(), RunBounds(options_), outcome);
    return outcome;
}

} // namespace orvane
