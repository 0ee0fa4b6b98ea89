// The single instance with real processes: a first instance and later
// starts of the test tool, each a process of its own, under a name of the
// test's own so that runs never meet.

#include "legacy/single_instance.h"
#include "platform/command_line.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

const std::string kTool = std::string(orvane::test::kTestToolsDir) + "/single_instance_tool";
constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kNotHandedOver = 3;
// For a later start that must give up (ORVANE_HAND_OVER_SECONDS): what it
// waits for never comes, so a short patience tells the same as the default.
constexpr const char* kShortHandOverSeconds = "1";
// A user that is not the one running the tests.
constexpr uid_t kOtherUser = 4242;
// While its accept fails, a listener may use at most this much CPU time in
// kWatchedWhileBlocked: a few tries, never a loop.
constexpr auto kWatchedWhileBlocked = std::chrono::seconds(2);
constexpr auto kMostCpuWhileBlocked = std::chrono::milliseconds(400);
// Long enough for a later start to connect and wait in the queue.
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr int kStatFieldsBeforeUtime = 11; // after the command's ')': state ... cmajflt
constexpr long kMillisecondsPerSecond = 1000;

// The CPU time (user and system) `pid` has used so far.
std::chrono::milliseconds CpuTime(pid_t pid) {
    const std::string stat = test::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string skipped;
    for (int i = 0; i < kStatFieldsBeforeUtime; ++i) {
        fields >> skipped;
    }
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * kMillisecondsPerSecond / sysconf(_SC_CLK_TCK));
}

// A descriptor of this process for the listening socket at `socketPath` in
// the process `pid` (the same socket, not a copy), or -1.
int TakeListeningSocket(pid_t pid, const std::string& socketPath) {
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) {
        return -1;
    }
    int found = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const int theirs = std::stoi(entry.path().filename().string());
        const int ours = static_cast<int>(syscall(SYS_pidfd_getfd, process, theirs, 0));
        sockaddr_un address{};
        socklen_t length = sizeof address;
        if (ours >= 0 && getsockname(ours, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sun_family == AF_UNIX && socketPath == address.sun_path) {
            found = ours;
            break;
        }
        if (ours >= 0) {
            close(ours);
        }
    }
    close(process);
    return found;
}

// The descriptor number the process `pid` would get next.
rlim_t LowestFreeDescriptor(pid_t pid) {
    std::set<rlim_t> used;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        used.insert(std::stoul(entry.path().filename().string()));
    }
    rlim_t lowest = 0;
    while (used.contains(lowest)) {
        ++lowest;
    }
    return lowest;
}

pid_t Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::SpawnChild(argv);
}

// The exit code, or -1 (with a failure recorded) when it did not end in time.
int Finish(pid_t pid) {
    const std::optional<int> exitCode = test::FinishChild(pid, kPatience);
    if (!exitCode) {
        ADD_FAILURE() << "a start did not end within 30 s";
        return -1;
    }
    return *exitCode;
}

// The command line the tool hands over for `arguments`.
std::string HandedOver(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {kTool.c_str()};
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    return CommandLineWithProgram(kTool, static_cast<int>(argv.size()), argv.data());
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: the socket's whole path must fit a local socket address.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        name_ = "E435-" + std::to_string(getpid()) + "-" +
                std::to_string(std::hash<std::string>{}(test) % 100000);
    }

    // Starts the first instance and waits until it has recorded its own line.
    pid_t StartFirst(const std::string& records) {
        const pid_t pid = Start({name_, records, "-first"});
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (test::ReadNulEndedRecords(records).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(test::ReadNulEndedRecords(records).size(), 1u) << "the first instance did not start";
        return pid;
    }

    void Quit(pid_t first, const std::string& records) {
        EXPECT_EQ(Finish(Start({name_, records, "--quit"})), 0);
        EXPECT_EQ(Finish(first), 0);
    }

    test::TempDir runtime_;
    test::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
    test::ScopedEnv display_{"DISPLAY", ":7"};
    test::TempDir out_;
    std::string name_;
};

TEST_F(SingleInstanceTest, FiftyStartsWithinASecondArriveOnceAndInOrder) {
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    std::vector<std::string> expected = {test::ReadNulEndedRecords(records).at(0)};
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        const std::vector<std::string> job = {"-fromspooler", "-pages", "1", "/tmp/job " + std::to_string(i),
                                              "Title " + std::to_string(i)};
        std::vector<std::string> arguments = {name_, records};
        arguments.insert(arguments.end(), job.begin(), job.end());
        ASSERT_EQ(Finish(Start(arguments)), 0) << "start " << i;
        expected.push_back(HandedOver(job));
    }
    const auto took = std::chrono::steady_clock::now() - begin;
    Quit(first, records);
    expected.push_back(HandedOver({"--quit"}));
    EXPECT_EQ(test::ReadNulEndedRecords(records), expected);
    RecordProperty("burst_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(SingleInstanceTest, StartsAtTheSameTimeAllArriveOnce) {
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    std::vector<pid_t> starts;
    std::vector<std::string> expected = {test::ReadNulEndedRecords(records).at(0)};
    for (int i = 0; i < 50; ++i) {
        starts.push_back(
            Start({name_, records, "-fromspooler", "-pages", "2", "/tmp/at once " + std::to_string(i), "T"}));
        expected.push_back(
            HandedOver({"-fromspooler", "-pages", "2", "/tmp/at once " + std::to_string(i), "T"}));
    }
    for (const pid_t start : starts) {
        EXPECT_EQ(Finish(start), 0);
    }
    Quit(first, records);
    expected.push_back(HandedOver({"--quit"}));
    std::vector<std::string> got = test::ReadNulEndedRecords(records);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST_F(SingleInstanceTest, LongLinesQuotesAndAnyLettersArriveWhole) {
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    const std::vector<std::string> job = {
        "-fromspooler", "-pages", "3", "/tmp/" + std::string(900, 'x') + " \"quoted\" \xc3\xa9t\xc3\xa9.ps",
        "Memo \"Q4\" 100% (draft) \xe6\x97\xa5\xe6\x9c\xac"};
    std::vector<std::string> arguments = {name_, records};
    arguments.insert(arguments.end(), job.begin(), job.end());
    EXPECT_EQ(Finish(Start(arguments)), 0);
    Quit(first, records);
    const auto got = test::ReadNulEndedRecords(records);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_GT(got[1].size(), 1000u);
    EXPECT_EQ(got[1], HandedOver(job));
}

TEST_F(SingleInstanceTest, AKilledFirstInstanceIsReplacedByTheNextStart) {
    const std::string killed = out_ / "killed";
    const pid_t first = StartFirst(killed);
    kill(first, SIGKILL);
    Finish(first);

    const std::string records = out_ / "records";
    const pid_t next = StartFirst(records);
    EXPECT_EQ(test::ReadNulEndedRecords(records).at(0), HandedOver({"-first"}))
        << "the next start is the first instance";
    EXPECT_EQ(Finish(Start({name_, records, "-fromspooler", "-pages", "1", "/tmp/a", "A"})), 0);
    Quit(next, records);
    EXPECT_EQ(test::ReadNulEndedRecords(records).size(), 3u);
    EXPECT_EQ(test::ReadNulEndedRecords(killed).size(), 1u);
}

TEST_F(SingleInstanceTest, AnotherSessionHasAFirstInstanceOfItsOwn) {
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    const std::string otherRecords = out_ / "other display";
    pid_t otherDisplay = -1;
    {
        test::ScopedEnv display("DISPLAY", ":8");
        otherDisplay = StartFirst(otherRecords);
    }
    const std::string thirdRecords = out_ / "other runtime";
    test::TempDir otherRuntime;
    pid_t otherRuntimeFirst = -1;
    {
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", otherRuntime.path());
        otherRuntimeFirst = StartFirst(thirdRecords);
        Quit(otherRuntimeFirst, thirdRecords);
    }
    {
        test::ScopedEnv display("DISPLAY", ":8");
        Quit(otherDisplay, otherRecords);
    }
    Quit(first, records);
    EXPECT_EQ(test::ReadNulEndedRecords(records).size(), 2u);
    EXPECT_EQ(test::ReadNulEndedRecords(otherRecords).size(), 2u);
    EXPECT_EQ(test::ReadNulEndedRecords(thirdRecords).size(), 2u);
}

// Without a session runtime folder, a folder another user made first in the
// shared temporary folder (under the name a fallback there would use) must
// not keep NorvikUI from starting: the fallback is below the user's cache.
// A Wayland session may name its display by the compositor's socket, an
// absolute path: the instance's socket still fits, and a later start of the
// session finds the first instance.
TEST_F(SingleInstanceTest, ADisplayNamedByALongPathStillHasItsFirstInstance) {
    const test::ScopedEnv wayland("WAYLAND_DISPLAY", "/run/user/1000/" + std::string(120, 'w') +
                                                         "/wayland 'display' 100% \xc3\xa9-1");
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    EXPECT_EQ(Finish(Start({name_, records, "-fromspooler", "-pages", "1", "/tmp/a", "A"})), 0);
    Quit(first, records);
    EXPECT_EQ(test::ReadNulEndedRecords(records),
              (std::vector<std::string>{HandedOver({"-first"}),
                                        HandedOver({"-fromspooler", "-pages", "1", "/tmp/a", "A"}),
                                        HandedOver({"--quit"})}));
}

TEST_F(SingleInstanceTest, AFolderAnotherUserMadeInTheTemporaryFolderDoesNotStopTheStart) {
    ORVANE_REQUIRE(geteuid() == 0, "making a folder of another user needs root");
    const test::TempDir sharedTemp;
    const test::TempDir cache;
    for (const std::string& name :
         {"norvik-runtime-" + std::to_string(geteuid()), std::string("norvik-runtime")}) {
        const std::string planted = sharedTemp / name;
        ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
        ASSERT_EQ(chown(planted.c_str(), kOtherUser, kOtherUser), 0);
    }
    const test::ScopedEnv temp("TMPDIR", sharedTemp.path());
    const test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", "");
    const test::ScopedEnv cacheHome("XDG_CACHE_HOME", cache / "cache 'x' %");
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    EXPECT_EQ(Finish(Start({name_, records, "-fromspooler", "-pages", "1", "/tmp/a", "A"})), 0);
    Quit(first, records);
    EXPECT_EQ(test::ReadNulEndedRecords(records).size(), 3u);
    const std::string folder = CSingleInstance::InstanceFolder();
    EXPECT_EQ(folder.rfind(cache / "cache 'x' %/norvik-runtime/", 0), 0u) << folder;
    struct stat info {};
    ASSERT_EQ(stat((cache / "cache 'x' %/norvik-runtime").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
}

// A first instance whose socket cannot be opened (a folder stands in its
// place) keeps the lock: a later start gives up, says so truthfully and
// leaves its job with whoever started it, and no second window opens.
TEST_F(SingleInstanceTest, WhenTheSocketCannotBeOpenedTheLockStaysAndALaterStartGivesUp) {
    const std::string folder = CSingleInstance::InstanceFolder();
    ASSERT_FALSE(folder.empty());
    const std::string blocker = folder + name_ + "-Event";
    ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
    test::WriteFileBytes(blocker + "/keeps it", "x");
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    const test::ScopedEnv handOver("ORVANE_HAND_OVER_SECONDS", kShortHandOverSeconds);

    const std::string laterRecords = out_ / "later records";
    ProcessOptions options{StreamMode::Null, StreamMode::Null, StreamMode::CaptureApart};
    options.timeLimit = kPatience;
    const ProcessOutcome later = RunProcessAndWait(
        {kTool, name_, laterRecords, "-fromspooler", "-pages", "1", "/tmp/b", "B"}, options);
    kill(first, SIGTERM);
    Finish(first);
    EXPECT_FALSE(later.timedOut)
        << "the later start did not end within 30 s: it became a second first instance";
    EXPECT_EQ(later.exitCode, kNotHandedOver) << later.capturedError;
    EXPECT_TRUE(test::ReadNulEndedRecords(laterRecords).empty()) << "a second first instance started";
    EXPECT_NE(later.capturedError.find("could not be handed over; the print job waits"), std::string::npos)
        << later.capturedError;
    EXPECT_EQ(later.capturedError.find("was not added"), std::string::npos) << later.capturedError;
}

// A first instance held up (stopped) past a later start's patience: the
// start gives up and keeps its job, and the first instance, once it runs
// again, never takes that job, which the print agent hands to another
// start. The next start's job arrives as always.
TEST_F(SingleInstanceTest, AJobWhoseStartGaveUpIsNeverTakenAfterwards) {
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    const std::vector<std::string> expectedFirst = test::ReadNulEndedRecords(records);
    ASSERT_EQ(kill(first, SIGSTOP), 0);
    ProcessOptions options{StreamMode::Null, StreamMode::Null, StreamMode::CaptureApart};
    options.timeLimit = kPatience;
    ProcessOutcome gaveUp;
    {
        const test::ScopedEnv handOver("ORVANE_HAND_OVER_SECONDS", kShortHandOverSeconds);
        gaveUp = RunProcessAndWait(
            {kTool, name_, out_ / "unused", "-fromspooler", "-pages", "1", "/tmp/a", "A"}, options);
    }
    ASSERT_EQ(kill(first, SIGCONT), 0);
    EXPECT_FALSE(gaveUp.timedOut) << "the later start did not give up within 30 s";
    EXPECT_EQ(gaveUp.exitCode, kNotHandedOver) << gaveUp.capturedError;

    const std::vector<std::string> next = {"-fromspooler", "-pages", "1", "/tmp/b", "B"};
    std::vector<std::string> arguments = {name_, records};
    arguments.insert(arguments.end(), next.begin(), next.end());
    EXPECT_EQ(Finish(Start(arguments)), 0);
    Quit(first, records);
    // Hand-offs are taken in the order they reached the first instance: by
    // the time B arrived, A's was settled.
    EXPECT_EQ(test::ReadNulEndedRecords(records),
              (std::vector<std::string>{expectedFirst.at(0), HandedOver(next), HandedOver({"--quit"})}));
}

// A listener whose accept fails (no descriptor left) while a later start
// waits in the queue pauses and tries again instead of spinning, and takes
// the job once it can.
TEST_F(SingleInstanceTest, AListenerThatCannotAcceptPausesInsteadOfSpinning) {
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    rlimit normal{};
    ASSERT_EQ(prlimit(first, RLIMIT_NOFILE, nullptr, &normal), 0);
    rlimit exhausted = normal;
    exhausted.rlim_cur = LowestFreeDescriptor(first);
    ASSERT_EQ(prlimit(first, RLIMIT_NOFILE, &exhausted, nullptr), 0);

    const pid_t later = Start({name_, records, "-fromspooler", "-pages", "1", "/tmp/queued", "Q"});
    std::this_thread::sleep_for(kSettle);
    const auto before = CpuTime(first);
    std::this_thread::sleep_for(kWatchedWhileBlocked);
    const auto used = CpuTime(first) - before;
    ASSERT_EQ(prlimit(first, RLIMIT_NOFILE, &normal, nullptr), 0);

    EXPECT_LT(used, kMostCpuWhileBlocked)
        << "the listener used " << used.count() << " ms of CPU time in 2 s while it could not accept";
    EXPECT_EQ(Finish(later), 0) << "the waiting job was not taken once descriptors were free again";
    Quit(first, records);
    const auto got = test::ReadNulEndedRecords(records);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], HandedOver({"-fromspooler", "-pages", "1", "/tmp/queued", "Q"}));
}

// A listening socket that hangs up (shut down from outside) can never accept
// again: the listener neither spins nor waits in accept, where it could not
// be stopped; it stops and says so. The first instance keeps the lock, so a
// later start gives up.
TEST_F(SingleInstanceTest, AListenerWhoseSocketHangsUpStopsAndSaysSo) {
    ORVANE_REQUIRE(geteuid() == 0, "taking another process's socket needs root");
    const std::string records = out_ / "records";
    const std::string trace = out_ / "first's trace";
    const pid_t first = test::SpawnChild(
        {"/bin/sh", "-c", "t=$1; shift; exec \"$0\" \"$@\" 2>\"$t\"", kTool, trace, name_, records});
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (test::ReadNulEndedRecords(records).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(test::ReadNulEndedRecords(records).size(), 1u)
        << "the first instance did not start within 30 s";
    const int socket = TakeListeningSocket(first, CSingleInstance::InstanceFolder() + name_ + "-Event");
    ASSERT_GE(socket, 0) << "the first instance's socket was not found";
    shutdown(socket, SHUT_RDWR);
    close(socket);
    std::this_thread::sleep_for(kSettle);
    const auto before = CpuTime(first);
    std::this_thread::sleep_for(kWatchedWhileBlocked);
    const auto used = CpuTime(first) - before;
    EXPECT_LT(used, kMostCpuWhileBlocked)
        << "the listener used " << used.count() << " ms of CPU time in 2 s after its socket hung up";
    const test::ScopedEnv handOver("ORVANE_HAND_OVER_SECONDS", kShortHandOverSeconds);
    EXPECT_EQ(Finish(Start({name_, out_ / "later", "-fromspooler", "-pages", "1", "/tmp/c", "C"})),
              kNotHandedOver)
        << "a later start did not give up";
    kill(first, SIGTERM);
    Finish(first);
    EXPECT_NE(
        test::ReadFileBytes(trace).find("the hand-off socket failed; later starts can no longer hand over"),
        std::string::npos)
        << test::ReadFileBytes(trace);
}

TEST_F(SingleInstanceTest, TheObjectsAreTheOwnersOnly) {
    const std::string records = out_ / "records";
    const pid_t first = StartFirst(records);
    const std::string folder = CSingleInstance::InstanceFolder();
    ASSERT_FALSE(folder.empty());
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder + name_ + "-Event").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u);
    ASSERT_EQ(stat((folder + name_ + "-Data-Mapping-Mutex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Quit(first, records);
}

// A later start gives up after ten seconds; the setting only shortens that.
TEST(SingleInstanceSettings, TheHandOverPatienceSetting) {
    const std::pair<const char*, long> cases[] = {
        {"", 10000},  {"1", 1000},   {"4", 4000},   {"10", 10000},   {"60", 10000},
        {"0", 10000}, {"-3", 10000}, {"5s", 10000}, {"many", 10000},
    };
    for (const auto& [setting, milliseconds] : cases) {
        const test::ScopedEnv patience("ORVANE_HAND_OVER_SECONDS", setting);
        EXPECT_EQ(CSingleInstance::ClaimPatience().count(), milliseconds) << '"' << setting << '"';
    }
}

} // namespace
} // namespace orvane
