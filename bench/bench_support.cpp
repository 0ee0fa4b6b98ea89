/*
 * Runs other programs under a time limit, makes test input, reads sizes and memory figures, and
 * prints results against their goals. A timed run starts its child in a process group of its own,
 * waits for the end through a process descriptor, and only then reaps it for exit status and peak
 * memory. Command-line arguments settle whether a run is a smoke run, and the tally remembers a
 * missed goal until the exit status is asked for. Apart from the tally and the saved stream
 * descriptors, the helpers keep nothing between calls.
 */
#include "bench_support.h"

#include "tests/support/build_paths.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::bench {

namespace {

constexpr double kKiBPerMegabyte = 1024.0;

// A descriptor that becomes readable when the process ends, so that its end
// is seen at once rather than at the next look of a polling loop.
int ProcessEndDescriptor(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Waits until the process has ended or `deadline` has passed; true when it ended.
bool WaitForEnd(pid_t pid, Clock::time_point deadline) {
    // Polling this descriptor does not reap the child, so its status and usage are still there for
    // wait4 in RunTimed.
    const int end = ProcessEndDescriptor(pid);
    if (end < 0) {
        return false;
    }
    bool ended = false;
    for (;;) {
        // Worked out afresh on each pass, so a signal that interrupts poll does not extend the
        // limit. The cast drops fractions: with less than 1 ms left the wait is over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd ready{end, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled > 0) {
            ended = true;
            break;
        }
        if (polled < 0 && errno != EINTR) {
            break;
        }
    }
    close(end);
    return ended;
}

// Returns the child's pid, or -1 when it could not start. The pointers borrow the strings of
// `argv`, which must not be empty and must stay unchanged until posix_spawn returns.
pid_t SpawnQuietInGroup(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                         stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid; RunTimed relies on this when it
    // signals `-pid`.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, and does not search PATH, so
    // argv[0] has to be a path.
    const int error = posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

} // namespace

std::string BenchProgram(const std::string& name) {
    return std::string(orvane::test::kBenchDir) + "/" + name;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy because it sorts. An odd count gives the middle value, an even one the mean of the
// middle two: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. An empty series gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void WriteRandomFile(const std::string& path, std::uint64_t bytes, const std::string& head) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::vector<std::uint64_t> block(kMegabyte / sizeof(std::uint64_t));
    // The fixed seed makes every call produce the same bytes. It must not be zero, since xorshift
    // would then yield only zeros.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (std::uint64_t written = 0; written < bytes; written += kMegabyte) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last block is cut to what remains: for 64 KB a full block is generated but only
        // 65536 bytes are written. `head` comes on top of `bytes`.
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(kMegabyte, bytes - written)));
    }
}

std::string PostScriptDocument(int pages) {
    constexpr int kLinesPerPage = 50;
    std::string document = "%!PS-Adobe-3.0\n/Helvetica findfont 10 scalefont setfont\n";
    for (int page = 1; page <= pages; ++page) {
        document += "/Helvetica-Bold findfont 18 scalefont setfont 72 740 moveto (Page " +
                    std::to_string(page) +
                    " of the benchmark) show\n/Helvetica findfont 10 scalefont setfont\n";
        for (int line = 0; line < kLinesPerPage; ++line) {
            document += "72 " + std::to_string(710 - line * 12) + " moveto (Line " + std::to_string(line) +
                        ": the quick brown fox jumps over the lazy dog, 0123456789.) show\n";
        }
        document += "0.5 setgray 400 60 120 80 rectfill 0 setgray 2 setlinewidth 60 50 480 700 rectstroke\n"
                    "showpage\n";
    }
    return document;
}

double MegabytesPerSecond(std::uint64_t bytes, double seconds) {
    return static_cast<double>(bytes) / static_cast<double>(kMegabyte) / seconds;
}

// Gives 0 for a file that cannot be examined as well as for an empty one.
std::uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

long StatusKiB(const std::string& name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // The colon keeps a name from matching a longer field that starts the same way. strtol
        // then skips the blanks and stops at the unit.
        if (line.starts_with(name + ":")) {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

SilencedStreams::SilencedStreams() {
    // Text buffered so far must reach the real streams before they are redirected.
    std::fflush(stdout);
    std::fflush(stderr);
    savedOutput_ = dup(STDOUT_FILENO);
    savedError_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}

SilencedStreams::~SilencedStreams() {
    // Flushed while the descriptors still point at /dev/null; after the dup2 calls, leftover
    // silenced text would appear on the real output.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOutput_, STDOUT_FILENO);
    dup2(savedError_, STDERR_FILENO);
    close(savedOutput_);
    close(savedError_);
}

// A ratio equal to the limit meets either kind of goal. The comparison uses the unrounded value,
// so 0.899 against at least 0.9 prints as 0.90 and is still MISSED.
bool ReportRatio(const std::string& what, double ratio, Goal goal, double limit) {
    const bool met = goal == Goal::AtMost ? ratio <= limit : ratio >= limit;
    std::printf("  %s: %.2f (goal %s %.2f): %s\n", what.c_str(), ratio,
                goal == Goal::AtMost ? "<=" : ">=", limit, met ? "met" : "MISSED");
    return met;
}

long BenchArguments::PositiveOr(std::size_t index, long fallback) const {
    if (index >= values.size()) {
        return fallback;
    }
    // Text without a leading number reads as 0 and so gives the fallback, as do zero and
    // negatives; "200MB" reads as 200.
    const long value = std::strtol(values[index].c_str(), nullptr, 10);
    return value > 0 ? value : fallback;
}

// The switch may stand anywhere without shifting the other arguments: `--smoke 50 2` leaves 50 at
// index 0.
BenchArguments ReadBenchArguments(int argc, char** argv) {
    BenchArguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kSmokeSwitch) == 0) {
            arguments.smoke = true;
        } else {
            arguments.values.emplace_back(argv[i]);
        }
    }
    return arguments;
}

void GoalTally::Ratio(const std::string& what, double ratio, Goal goal, double limit) {
    const bool met = ReportRatio(what, ratio, goal, limit);
    // Once set, a miss stays set whatever later goals do. It is recorded in smoke runs too;
    // ExitStatus is what ignores it there.
    missed_ = missed_ || !met;
    if (!met && !enforced_) {
        std::printf("  (a smoke run: the goal is not enforced)\n");
    }
}

TimedRun RunTimed(const std::vector<std::string>& argv, std::chrono::seconds limit) {
    TimedRun run;
    const auto start = Clock::now();
    const pid_t pid = SpawnQuietInGroup(argv);
    if (pid <= 0) {
        // The untouched defaults, not ended and exit code -1, make Succeeded() false.
        return run;
    }
    run.ended = WaitForEnd(pid, start + limit);
    // Taken before the kill and the reaping, so neither counts towards the time.
    run.seconds = SecondsSince(start);
    if (!run.ended) {
        // The negative pid signals the whole group, including helpers the program started that
        // stayed in it.
        kill(-pid, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

bool SameFileContents(const std::string& first, const std::string& second) {
    std::ifstream a(first, std::ios::binary);
    std::ifstream b(second, std::ios::binary);
    if (!a || !b || FileSize(first) != FileSize(second)) {
        return false;
    }
    constexpr std::size_t kBlock = 1 << 16;
    std::vector<char> blockA(kBlock);
    std::vector<char> blockB(kBlock);
    // Files of 70000 bytes compare as 65536 and then 4464 bytes. When the size is an exact
    // multiple of the block, one more read of 0 bytes on both sides sets the end-of-file state.
    while (a && b) {
        a.read(blockA.data(), kBlock);
        b.read(blockB.data(), kBlock);
        if (a.gcount() != b.gcount() ||
            !std::equal(blockA.begin(), blockA.begin() + a.gcount(), blockB.begin())) {
            return false;
        }
    }
    // A stream that stopped on a read error has not reached its end, so the files do not count as
    // equal.
    return a.eof() && b.eof();
}

void ReportMemoryGrowth(GoalTally& goals, const std::string& program, long megabytes, long peakKiB,
                        long smallPeakKiB, long growthGoalKiB) {
    std::printf("  the probe's peak memory: %ld KiB for %ld MB, %ld KiB for 64 KB\n", peakKiB, megabytes,
                smallPeakKiB);
    // The figure handed to Ratio is a difference, not a quotient: peaks of 9216 and 8192 KiB give
    // 1.00, and a goal of 2048 KiB prints as 2.00.
    goals.Ratio(program + ": the probe's peak memory growth with the file's size, in MB",
                static_cast<double>(peakKiB - smallPeakKiB) / kKiBPerMegabyte, Goal::AtMost,
                static_cast<double>(growthGoalKiB) / kKiBPerMegabyte);
}

// Stops at the end of the shorter series. For equal bytes, baseline times over probe times give
// the probe's relative throughput: 2.2 s over 2.0 s is 1.1.
std::vector<double> RoundRatios(const std::vector<double>& first, const std::vector<double>& second) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
        ratios.push_back(first[i] / second[i]);
    }
    return ratios;
}

} // namespace orvane::bench
