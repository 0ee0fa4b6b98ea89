// What a user's session pays for Orvane while nobody prints or faxes: a real
// norvik-faxd and a real print agent, each idle in folders of the
// benchmark's own (the fax service's HylaFAX server unreachable, nothing in
// its outbox; the agent's spool folder empty, its front-ends /bin/true),
// left to settle, then watched over one window together. A wakeup is a
// voluntary context switch of any of a process's threads: a timer wakes a
// process this way however little it then does. Memory is the resident
// set (VmRSS) of both processes and every process they started, summed.
// The agent's Ghostscript idle limit is shortened so that the settling
// outlasts it; its memory with that Ghostscript is printed as well. Goals:
// at most 2 wakeups a minute for each process; at most 16 MB for them
// together. A process that ends before the watch is over fails the run.
//
// idle_bench [seconds] [--smoke]   (default 60; --smoke: 3 s, goals not enforced)

#include "bench/bench_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::Clock;

constexpr long kDefaultSeconds = 60;
constexpr long kSmokeSeconds = 3;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kWakeupsPerMinuteGoal = 2.0;
constexpr double kSessionMegabytesGoal = 16.0;
constexpr double kKiBPerMegabyte = 1024.0;
// The agent's Ghostscript idle limit here, and the settling that outlasts
// it (and the processes' own starts).
constexpr const char* kGhostscriptIdleSeconds = "2";
constexpr std::chrono::seconds kSettle{5};
// When the agent has its Ghostscript ready, long before the idle limit.
constexpr std::chrono::milliseconds kGhostscriptStarted{1000};
constexpr std::chrono::seconds kPatience{30};
constexpr std::chrono::milliseconds kLookAgain{100};
constexpr std::chrono::seconds kEndPatience{10};
constexpr mode_t kPrivateFolder = 0700;
constexpr const char* kUnreachableFaxHost = "127.0.0.1:1";
constexpr const char* kGhostscriptName = "gs";
constexpr const char* kStateLabel = "State:";
constexpr char kZombie = 'Z';
constexpr char kDead = 'X';

std::string ProcFolder(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

// The number after `label` on a line of a /proc status file; -1 when none.
long StatusValue(const std::string& path, const std::string& label) {
    std::ifstream status(path);
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(label)) {
            return std::strtol(line.c_str() + label.size(), nullptr, 10);
        }
    }
    return -1;
}

std::vector<std::string> TaskFolders(pid_t pid) {
    std::vector<std::string> tasks;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator(ProcFolder(pid) + "/task", ignored)) {
        tasks.push_back(task.path());
    }
    return tasks;
}

// The voluntary context switches of all of a process's threads; -1 when it
// is gone.
long WakeupsSoFar(pid_t pid) {
    long switches = -1;
    for (const std::string& task : TaskFolders(pid)) {
        const long taskSwitches = StatusValue(task + "/status", "voluntary_ctxt_switches:");
        if (taskSwitches >= 0) {
            switches = std::max(switches, 0L) + taskSwitches;
        }
    }
    return switches;
}

// `pid` and every process below it.
std::vector<pid_t> ProcessTree(pid_t pid) {
    std::vector<pid_t> tree{pid};
    for (std::size_t next = 0; next < tree.size(); ++next) {
        for (const std::string& task : TaskFolders(tree[next])) {
            std::ifstream children(task + "/children");
            for (pid_t child = 0; children >> child;) {
                tree.push_back(child);
            }
        }
    }
    return tree;
}

long ResidentKiBOfTree(pid_t pid) {
    long kib = 0;
    for (const pid_t process : ProcessTree(pid)) {
        kib += std::max(StatusValue(ProcFolder(process) + "/status", "VmRSS:"), 0L);
    }
    return kib;
}

bool HasGhostscriptChild(pid_t pid) {
    const std::vector<pid_t> tree = ProcessTree(pid);
    return std::any_of(tree.begin() + 1, tree.end(), [](pid_t process) {
        std::ifstream comm(ProcFolder(process) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name == kGhostscriptName;
    });
}

// Whether `pid` still runs: it has not ended (a child of ours that ended
// stays listed, as a zombie, until it is reaped).
bool Running(pid_t pid) {
    std::ifstream status(ProcFolder(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(kStateLabel)) {
            const std::size_t state = line.find_first_not_of(" \t", std::string_view(kStateLabel).size());
            return state != std::string::npos && line[state] != kZombie && line[state] != kDead;
        }
    }
    return false;
}

// Waits at most kPatience until `pid` has no Ghostscript child; whether it
// came to that.
bool WaitUntilNoGhostscript(pid_t pid) {
    const auto deadline = Clock::now() + kPatience;
    while (HasGhostscriptChild(pid)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    return true;
}

// The environment both programs start with: folders of the benchmark's own,
// no session bus (no notification is shown while idle anyway).
void SetSessionEnvironment(const orvane::test::TempDir& work) {
    for (const char* folder : {"home", "runtime", "config", "norvik", "spool"}) {
        fs::create_directories(work / folder);
        chmod((work / folder).c_str(), kPrivateFolder);
    }
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("NORVIK_HOME", (work / "norvik").c_str(), 1);
    setenv("NORVIK_FAX_HOST", kUnreachableFaxHost, 1);
    const std::string userFolder = work / ("spool/" + std::to_string(getuid()));
    fs::create_directories(userFolder);
    chmod(userFolder.c_str(), kPrivateFolder);
    setenv("ORVANE_SPOOL_ROOT", (work / "spool").c_str(), 1);
    setenv("ORVANE_LUMIOUI_PROGRAM", "/bin/true", 1);
    setenv("ORVANE_NORVIKUI_PROGRAM", "/bin/true", 1);
    setenv("ORVANE_GHOSTSCRIPT_IDLE_SECONDS", kGhostscriptIdleSeconds, 1);
}

pid_t StartQuietly(const std::string& program) {
    const orvane::bench::SilencedStreams quiet;
    return orvane::test::SpawnChild({program});
}

// Ends a program with SIGTERM; whether it ended within kEndPatience.
bool Stop(pid_t pid) {
    if (pid <= 0) {
        return true;
    }
    kill(pid, SIGTERM);
    return orvane::test::FinishChild(pid, kEndPatience).has_value();
}

struct Watched {
    std::string name;
    pid_t pid = -1;
    long wakeups = -1; // over the watch; -1 when it ended meanwhile
};

} // namespace

int main(int argc, char** argv) {
    const orvane::bench::BenchArguments arguments = orvane::bench::ReadBenchArguments(argc, argv);
    const long seconds = arguments.smoke ? kSmokeSeconds : arguments.PositiveOr(0, kDefaultSeconds);
    orvane::test::TempDir work;
    SetSessionEnvironment(work);
    std::vector<Watched> watched = {
        {"norvik-faxd", StartQuietly(orvane::test::kNorvikFaxd)},
        {"orvane-print-agent", StartQuietly(std::string(orvane::test::kInstallDir) + "/orvane-print-agent")},
    };
    const pid_t agent = watched.back().pid;
    bool failed = std::any_of(watched.begin(), watched.end(), [](const Watched& w) { return w.pid <= 0; });

    const auto started = Clock::now();
    std::this_thread::sleep_for(kGhostscriptStarted);
    const bool hadGhostscript = !failed && HasGhostscriptChild(agent);
    const long agentWithGhostscriptKiB = failed ? 0 : ResidentKiBOfTree(agent);
    std::this_thread::sleep_until(started + kSettle);
    const bool ghostscriptEnded = !failed && WaitUntilNoGhostscript(agent);

    std::vector<long> before;
    for (const Watched& w : watched) {
        before.push_back(WakeupsSoFar(w.pid));
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long sessionKiB = 0;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        const long after = WakeupsSoFar(watched[i].pid);
        const bool alive = Running(watched[i].pid);
        watched[i].wakeups = before[i] >= 0 && after >= 0 && alive ? after - before[i] : -1;
        sessionKiB += ResidentKiBOfTree(watched[i].pid);
        failed = failed || watched[i].wakeups < 0;
    }
    const long agentKiB = ResidentKiBOfTree(agent);
    for (Watched& w : watched) {
        if (!Stop(w.pid)) {
            std::fprintf(stderr, "idle_bench: %s did not end within 10 s of SIGTERM\n", w.name.c_str());
            failed = true;
        }
    }
    if (failed) {
        std::fprintf(stderr, "idle_bench: a program could not be started or ended while idle\n");
        return 1;
    }

    std::printf("idle over %ld s after %lld s of settling:", seconds,
                static_cast<long long>(kSettle.count()));
    for (const Watched& w : watched) {
        std::printf(" %s %ld wakeups;", w.name.c_str(), w.wakeups);
    }
    std::printf("\n  resident memory: the print agent %ld KiB (%ld KiB at its start with the Ghostscript it "
                "keeps ready%s), both with their children %ld KiB\n",
                agentKiB, agentWithGhostscriptKiB, hadGhostscript ? "" : ", none seen", sessionKiB);
    if (!ghostscriptEnded) {
        std::printf("  the agent still kept a Ghostscript %lld s after its idle limit of %s s\n",
                    static_cast<long long>(kPatience.count()), kGhostscriptIdleSeconds);
    }
    orvane::bench::GoalTally goals(!arguments.smoke);
    for (const Watched& w : watched) {
        goals.Ratio(w.name + ": wakeups a minute while idle",
                    static_cast<double>(w.wakeups) * kSecondsPerMinute / static_cast<double>(seconds),
                    orvane::bench::Goal::AtMost, kWakeupsPerMinuteGoal);
    }
    goals.Ratio("the session's Orvane processes: resident memory in MB while idle",
                static_cast<double>(sessionKiB) / kKiBPerMegabyte, orvane::bench::Goal::AtMost,
                kSessionMegabytesGoal);
    return goals.ExitStatus();
}
