// The session agent against a spool folder laid out as the backend leaves
// it, with recorders in the front-ends' places, the real page counters and,
// where the user is told something, a real notification daemon.

#include "platform/file_descriptor.h"
#include "platform/process_runner.h"
#include "printing/job_spool.h"
#include "printing/session_agent.h"
#include "tests/printing/front_end_start_order.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/front_end_recorder.h"
#include "tests/support/notification_session.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FrontEndRun;
using test::ReadFileBytes;
using test::TempDir;
using test::WaitForFrontEndRuns;
using test::WriteFileBytes;

constexpr std::chrono::seconds kPatience{30};
// How soon a job must start while another one's count runs: far less than
// the short count limit below, far more than a loaded machine needs (its
// count reads a page comment; its front-end is a shell script).
constexpr std::chrono::seconds kPromptStart{4};
constexpr std::chrono::seconds kShortCountLimit{8};
constexpr std::chrono::seconds kPromptEnd{10};
constexpr std::chrono::milliseconds kNoPatience{0};
constexpr std::chrono::milliseconds kLookAgain{50};
constexpr const char* kTwoPages = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\nshowpage\nshowpage\n%%EOF\n";
// No page comment, so that Ghostscript draws it: for ever.
constexpr const char* kEndless = "%!PS\n{} loop\n";
// Drawn to its end by Ghostscript without a page.
constexpr const char* kNoPage =
    "%!PS-Adobe-3.0\n%%EndComments\n/Helvetica findfont 12 scalefont setfont\n%%EOF\n";
constexpr const char* kNotDelivered = "Print job not delivered";
// NorvikUI's exit code when it could not hand its job over.
constexpr int kNorvikUINotHandedOver = 3;
// The pause before a job whose NorvikUI gave up is tried again: any length
// does, the tries are counted, not timed.
constexpr std::chrono::seconds kShortRetryPause{1};
// Two short pauses between tries, and room to spare.
constexpr std::chrono::seconds kThirdTryPatience{30};
// How long the agent program keeps a Ghostscript no document needs, in these
// tests: long enough to see the one it starts with, short enough to wait out.
constexpr std::chrono::seconds kShortGhostscriptIdle{3};
// An agent asleep over this long wakes at most kMostIdleWakeups times (its
// threads together); a timer of one second would wake it four times.
constexpr std::chrono::seconds kIdleWatch{4};
constexpr long kMostIdleWakeups = 2;
constexpr std::chrono::seconds kPromptStop{2};
constexpr const char* kGhostscriptName = "gs";
// One page without page comments that Ghostscript takes half a second of
// its own time to draw: counted after the jobs behind it with comments.
constexpr const char* kSlowPage =
    "%!PS\n/begun usertime def\n{ usertime begun sub 500 gt { exit } if } loop\nshowpage\n";
// A hold-back no count of these tests reaches, however loaded the machine:
// only the order is looked at.
constexpr std::chrono::seconds kHoldBackForOrder{60};
// A count limit well past the hold-back and the start after it.
constexpr std::chrono::seconds kLongCountLimit{15};
// Less than the hold-back, with room for a slow start of the agent.
constexpr std::chrono::seconds kStillHeldBack = kLongestHoldBack - std::chrono::seconds(2);
// No page comments: only Ghostscript can count its pages.
constexpr const char* kThreeUndeclaredPages = "%!PS\nshowpage\nshowpage\nshowpage\n";
// The hold-back of a start that never says it took its job: well apart from
// kPromptStart on either side.
constexpr std::chrono::seconds kSilentHoldBack{8};
// How much later the test may see a run than the agent started it.
constexpr std::chrono::seconds kSeenLate{1};
// What a second agent of the user ends with, and says.
constexpr int kAnotherAgentsExitCode = 4;
constexpr const char* kAnotherAgentSays = "another print agent of this user runs already";
// Jobs printed overnight that wait for the user's login, and the most
// front-ends that may open at a time.
constexpr int kBacklogJobs = 200;
constexpr std::size_t kMostAtOnce = 3;
// 200 recorders of 0.2 s each, three at a time, with room for a loaded machine.
constexpr std::chrono::seconds kBacklogPatience{150};
// How long a second notification would take to show, were there one.
constexpr std::chrono::seconds kNoSecondNotice{3};
// A piece of a job the backend was cut off writing long ago, and one it
// may be writing now.
constexpr std::chrono::minutes kLongAgo{10};
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

// NorvikUI in the front-end's place that cannot hand its job over for its
// first `giveUps` starts (it ends with NorvikUI's "not handed over"), then
// takes it; every start adds a line to `startsFile`.
void WriteNorvikUIThatGivesUp(const std::string& programPath, const std::string& startsFile, int giveUps) {
    std::string quotedFile = "'";
    for (const char c : startsFile) {
        quotedFile += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quotedFile += "'";
    WriteFileBytes(programPath, "#!/bin/sh\n"
                                "echo start >> " +
                                    quotedFile +
                                    "\n"
                                    "if [ \"$(wc -l < " +
                                    quotedFile + ")\" -le " + std::to_string(giveUps) + " ]; then exit " +
                                    std::to_string(kNorvikUINotHandedOver) + "; fi\n");
    fs::permissions(programPath, fs::perms::owner_all);
}

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++found;
    }
    return found;
}

// How many processes have the file at `path` open (a count reads its
// document, whether it was named on the command line or handed over later).
std::size_t ProcessesReading(const std::string& path) {
    std::size_t found = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        for (const auto& descriptor : fs::directory_iterator(entry.path() / "fd", ignored)) {
            if (fs::read_symlink(descriptor.path(), ignored) == path) {
                ++found;
                break;
            }
        }
    }
    return found;
}

// The children of `pid`, from each of its threads; ended ones not reaped
// yet included.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            children.push_back(child);
        }
    }
    return children;
}

std::string ProgramNameOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::size_t GhostscriptChildrenOf(pid_t pid) {
    const std::vector<pid_t> children = ChildrenOf(pid);
    return static_cast<std::size_t>(std::count_if(children.begin(), children.end(), [](pid_t child) {
        return ProgramNameOf(child) == kGhostscriptName;
    }));
}

// How often the threads of `pid` have gone to sleep (their voluntary
// context switches, summed); -1 when the process is gone.
long VoluntarySwitchesOf(pid_t pid) {
    const std::string label = "voluntary_ctxt_switches:";
    long switches = -1;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(label)) {
                switches = std::max(switches, 0L) + std::stol(line.substr(label.size()));
            }
        }
    }
    return switches;
}

// How often `pid` woke over `watch` while the test left it alone; -1 when
// it was gone at either end.
long WakeupsOver(pid_t pid, std::chrono::seconds watch) {
    const long before = VoluntarySwitchesOf(pid);
    std::this_thread::sleep_for(watch);
    const long after = VoluntarySwitchesOf(pid);
    return before < 0 || after < 0 ? -1 : after - before;
}

// Waits at most `patience` for `condition`; whether it came true.
template <typename Condition> bool Eventually(Condition condition, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// When the test first saw each run recorded in each of `recordFolders`, in
// the order they appeared, until it has seen `each` in every folder or
// `patience` has passed.
std::map<std::string, std::vector<Clock::time_point>>
TimesRunsAppeared(const std::vector<std::string>& recordFolders, std::size_t each,
                  std::chrono::milliseconds patience) {
    std::map<std::string, std::vector<Clock::time_point>> seen;
    const auto deadline = Clock::now() + patience;
    for (;;) {
        bool all = true;
        for (const std::string& folder : recordFolders) {
            const std::size_t recorded = WaitForFrontEndRuns(folder, 0, kNoPatience).size();
            while (seen[folder].size() < recorded) {
                seen[folder].push_back(Clock::now());
            }
            all = all && recorded >= each;
        }
        if (all || Clock::now() >= deadline) {
            return seen;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
}

// Ends the recorders of a folder that stay after their record (their
// records are named by their process ids), once the agent that started
// them has stopped and reaps nothing more: none outlives the test.
class StayingRecorders {
public:
    explicit StayingRecorders(std::vector<std::string> recordFolders) : folders_(std::move(recordFolders)) {}
    ~StayingRecorders() {
        std::error_code ignored;
        for (const std::string& folder : folders_) {
            for (const auto& entry : fs::directory_iterator(folder, ignored)) {
                if (entry.path().extension() != test::kRecordExtension) {
                    continue;
                }
                const pid_t pid = static_cast<pid_t>(std::stol(entry.path().stem()));
                kill(pid, SIGKILL);
                test::FinishChild(pid, kPromptEnd);
            }
        }
    }
    StayingRecorders(const StayingRecorders&) = delete;
    StayingRecorders& operator=(const StayingRecorders&) = delete;

private:
    std::vector<std::string> folders_;
};

std::vector<std::string> SortedBodies(const std::vector<test::NotificationSession::Notification>& shown) {
    std::vector<std::string> bodies;
    for (const auto& notification : shown) {
        bodies.push_back(notification.body);
    }
    std::sort(bodies.begin(), bodies.end());
    return bodies;
}

// Whether `pid` is a running (not ended) process named `name`.
bool IsRunning(pid_t pid, const std::string& name) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t afterName = line.rfind(") ");
    return afterName != std::string::npos && line[afterName + 2] != 'Z' && ProgramNameOf(pid) == name;
}

std::vector<pid_t> GhostscriptsOf(pid_t pid) {
    std::vector<pid_t> children = ChildrenOf(pid);
    std::erase_if(children, [](pid_t child) { return ProgramNameOf(child) != kGhostscriptName; });
    return children;
}

// A session bus of the test's own on a socket in `folder`, ended by End or
// when it goes out of scope.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& folder) : socket_(folder + "/bus") {
        pid_ = test::SpawnChild({kDbusDaemon, "--session", "--nofork", "--address=unix:path=" + socket_});
    }
    ~PrivateBus() { End(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Whether it listens within `patience`.
    bool Listens(std::chrono::milliseconds patience) const {
        return pid_ > 0 && Eventually([&] { return fs::exists(socket_); }, patience);
    }
    std::string address() const { return "unix:path=" + socket_; }
    void End() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            test::FinishChild(std::exchange(pid_, -1), kPromptEnd);
        }
    }

private:
    std::string socket_;
    pid_t pid_ = -1;
};

// A stop flag with the descriptor that wakes an agent asleep for it, as a
// stop signal gives the agent program.
class StopRequest {
public:
    StopRequest() {
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            readable_.Reset(ends[0]);
            writable_.Reset(ends[1]);
        }
    }
    const std::atomic<bool>& flag() const { return flag_; }
    int readable() const { return readable_.get(); }
    void Request() {
        flag_ = true;
        WriteAll(writable_.get(), "x");
    }

private:
    std::atomic<bool> flag_{false};
    FileDescriptor readable_;
    FileDescriptor writable_;
};

// An agent running on a thread of its own until Stop, at the latest when it
// goes out of scope, so that a failed assertion never leaves it running.
class RunningAgent {
public:
    explicit RunningAgent(const AgentSettings& settings)
        : agent_(settings), running_([this] { agent_.Run(stop_.flag(), stop_.readable()); }) {}
    ~RunningAgent() { Stop(); }
    RunningAgent(const RunningAgent&) = delete;
    RunningAgent& operator=(const RunningAgent&) = delete;

    void Stop() {
        stop_.Request();
        if (running_.joinable()) {
            running_.join();
        }
    }

private:
    SessionAgent agent_;
    StopRequest stop_;
    std::thread running_;
};

// The agent program as a child of the test, killed and reaped when it goes
// out of scope still running, so that a failed assertion never leaves it.
class AgentProgram {
public:
    AgentProgram()
        : pid_(test::SpawnChild({std::string(orvane::test::kInstallDir) + "/orvane-print-agent"})) {}
    ~AgentProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            test::FinishChild(pid_, kPromptEnd);
        }
    }
    AgentProgram(const AgentProgram&) = delete;
    AgentProgram& operator=(const AgentProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Its exit code once it ends within `patience` of SIGTERM; nullopt when
    // it did not (it is killed then).
    std::optional<int> Terminate(std::chrono::milliseconds patience) { return EndWith(SIGTERM, patience); }
    // The same for any signal.
    std::optional<int> EndWith(int signal, std::chrono::milliseconds patience) {
        kill(pid_, signal);
        return test::FinishChild(std::exchange(pid_, -1), patience);
    }
    // Its exit code (-1 for a signal) once it has ended by itself within
    // `patience`; nullopt while it still runs, and it keeps running.
    std::optional<int> EndedWithin(std::chrono::milliseconds patience) {
        const std::optional<int> status = pid_ > 0 ? test::WaitForChild(pid_, patience) : std::nullopt;
        if (!status) {
            return std::nullopt;
        }
        pid_ = -1;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

private:
    pid_t pid_;
};

// A server socket at `path` that takes connections (the kernel queues them)
// and never answers, as a CUPS that hangs; invalid when it cannot be made.
FileDescriptor ListenWithoutAnswering(const std::string& path) {
    FileDescriptor listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!listening.valid() || path.size() >= sizeof(address.sun_path)) {
        return FileDescriptor();
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listening.get(), SOMAXCONN) != 0) {
        return FileDescriptor();
    }
    return listening;
}

// A job the backend of this version left: its info file names the account
// and the CUPS job.
std::string InfoNamingCupsJob(const std::string& account, const std::string& title, const std::string& uuid) {
    SpoolRequest request;
    request.userName = account;
    request.program = "norvikui";
    request.contentType = "application/postscript";
    request.title = title;
    request.jobUuid = uuid;
    return JobInfoText(request);
}

class SessionAgentTest : public ::testing::Test {
protected:
    SessionAgentTest() {
        fs::create_directories(folder);
        test::WriteFrontEndRecorder(dir / "lumioui", dir / "lumioui runs");
        test::WriteFrontEndRecorder(dir / "norvikui", dir / "norvikui runs");
    }

    // A job as the backend leaves it: the document, then the info file.
    void Spool(const std::string& jobId, const std::string& program, const std::string& title,
               const std::string& document = kTwoPages) {
        WriteFileBytes(folder + "/" + jobId + "-" + program + ".ps", document);
        WriteFileBytes(folder + "/" + jobId + "-" + program + ".info",
                       "program=" + program +
                           "\ncontent-type=application/postscript\ntitle=" + EscapeInfoValue(title) + "\n");
    }

    // A job as the backend of this version leaves it: its info file names
    // the account it was printed by.
    void SpoolFor(const std::string& account, const std::string& jobId, const std::string& program,
                  const std::string& title) {
        SpoolRequest request;
        request.userName = account;
        request.program = program;
        request.contentType = "application/postscript";
        request.title = title;
        WriteFileBytes(folder + "/" + jobId + "-" + program + ".ps", kTwoPages);
        WriteFileBytes(folder + "/" + jobId + "-" + program + ".info", JobInfoText(request));
    }

    AgentSettings Settings() const { return {folder, dir / "lumioui", dir / "norvikui"}; }

    std::vector<FrontEndRun> Runs(const std::string& program, std::size_t count) {
        return WaitForFrontEndRuns(dir / (program + " runs"), count, kPatience);
    }

    // The agent program in its own spool root, with this user's folder.
    std::string UseProgramSpoolRoot() {
        const std::string root = dir / "root";
        folder = root + "/" + std::to_string(getuid());
        fs::create_directories(folder);
        return root;
    }

    // The agent program's settings for the tests of its sleep: its own spool
    // root, the recorders as front-ends, a short Ghostscript idle limit.
    void UseProgramSettingsWithAShortGhostscriptIdle() {
        UseProgramSettings();
        programSettings.emplace_back("ORVANE_GHOSTSCRIPT_IDLE_SECONDS",
                                     std::to_string(kShortGhostscriptIdle.count()));
    }

    // The agent program's own spool root and the recorders as front-ends.
    void UseProgramSettings() {
        programSettings.emplace_back("ORVANE_SPOOL_ROOT", UseProgramSpoolRoot());
        programSettings.emplace_back("ORVANE_LUMIOUI_PROGRAM", dir / "lumioui");
        programSettings.emplace_back("ORVANE_NORVIKUI_PROGRAM", dir / "norvikui");
    }

    TempDir dir;
    std::string folder = dir / "spool/1000";
    std::list<test::ScopedEnv> programSettings;
    // Notifications go nowhere unless a test gives a session of its own: never
    // to the desktop of whoever runs the tests.
    test::ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus"};
};

TEST_F(SessionAgentTest, EachJobStartsItsFrontEndOnceWithTheCommandLineOfThePrintDriver) {
    const std::string title = "Memo \"Q4\" 100% ../../etc/passwd\nsecond line \xc3\xa9";
    Spool("7", "lumioui", "ignored for LumioUI");
    Spool("8", "norvikui", title);
    SessionAgent agent(Settings());
    EXPECT_EQ(agent.StartWaitingJobs(), 2);

    const auto lumioui = Runs("lumioui", 1);
    ASSERT_EQ(lumioui.size(), 1u) << "LumioUI was not started within 30 s";
    EXPECT_EQ(lumioui[0].arguments,
              (std::vector<std::string>{"-fromspooler", "-pages", "2", folder + "/7-lumioui.ps"}));
    EXPECT_TRUE(lumioui[0].documentExisted);
    const auto norvikui = Runs("norvikui", 1);
    ASSERT_EQ(norvikui.size(), 1u) << "NorvikUI was not started within 30 s";
    EXPECT_EQ(norvikui[0].arguments,
              (std::vector<std::string>{"-fromspooler", "-pages", "2", folder + "/8-norvikui.ps", title}));
    EXPECT_TRUE(norvikui[0].documentExisted);

    // Started jobs are not started again; their documents stay for the front-ends.
    EXPECT_EQ(agent.StartWaitingJobs(), 0);
    EXPECT_FALSE(fs::exists(folder + "/7-lumioui.info"));
    EXPECT_FALSE(fs::exists(folder + "/7-lumioui.claimed"));
    EXPECT_TRUE(fs::exists(folder + "/8-norvikui.ps"));
}

TEST_F(SessionAgentTest, OnlyCompleteJobsWithNamesOfTheBackendAreStartedOldestFirst) {
    Spool("100", "lumioui", "third");
    Spool("9", "lumioui", "first");
    Spool("12", "lumioui", "second");
    WriteFileBytes(folder + "/13-lumioui.ps", kTwoPages); // its info file is not there yet
    WriteFileBytes(folder + "/.partial-14-lumioui.info", "program=lumioui\n");
    WriteFileBytes(folder + "/x-lumioui.info", "program=lumioui\n");
    WriteFileBytes(folder + "/15-sh.info", "program=sh\n");
    WriteFileBytes(folder + "/16-lumioui.info", "program=norvikui\n");
    fs::create_directory(folder + "/17-lumioui.info");

    const std::vector<SpooledJob> jobs = ListSpooledJobs(folder);
    std::vector<std::string> ids;
    for (const auto& job : jobs) {
        ids.push_back(job.jobId);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"9", "12", "100"}));
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs[0].title, "first");
    EXPECT_EQ(jobs[0].dataPath, folder + "/9-lumioui.ps");
}

TEST_F(SessionAgentTest, ABurstOfTwentyJobsStartsTwentyFrontEnds) {
    for (int job = 1; job <= 20; ++job) {
        Spool(std::to_string(job), "lumioui", "burst");
    }
    RunningAgent agent(Settings());
    const auto runs = Runs("lumioui", 20);
    agent.Stop();
    ASSERT_EQ(runs.size(), 20u) << "only " << runs.size() << " of 20 front-ends started within 30 s";
    std::vector<std::string> documents;
    for (const auto& run : runs) {
        ASSERT_EQ(run.arguments.size(), 4u);
        EXPECT_TRUE(run.documentExisted) << run.arguments[3];
        documents.push_back(run.arguments[3]);
    }
    std::sort(documents.begin(), documents.end());
    EXPECT_EQ(std::unique(documents.begin(), documents.end()), documents.end()) << "a job was started twice";
}

TEST_F(SessionAgentTest, AWatchingAgentStartsJobsThatArriveLaterEvenInAFolderMadeLater) {
    fs::remove_all(folder);
    RunningAgent agent(Settings());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fs::create_directories(folder);
    Spool("21", "norvikui", "later");
    const auto runs = Runs("norvikui", 1);
    agent.Stop();
    ASSERT_EQ(runs.size(), 1u) << "the job that arrived later was not started within 30 s";
    EXPECT_EQ(runs[0].arguments.back(), "later");
}

// The agent never rescans on a timer: only the folder's watch can start the job.
TEST_F(SessionAgentTest, AJobNamedByLinksAsTheBackendDoesIsStartedByTheWatchWithoutARescan) {
    Spool("30", "lumioui", "first");
    RunningAgent agent(Settings());
    // Once the first job has started the agent is watching the folder.
    const bool firstStarted = Runs("lumioui", 1).size() == 1;

    // The backend writes a job's files under other names and names it
    // complete by linking them in: nothing is written or moved in under the
    // job's names.
    const std::string title = "by links \"q\" 100% \xc3\xa9";
    WriteFileBytes(dir / "written document", kTwoPages);
    WriteFileBytes(dir / "written info", "program=norvikui\ncontent-type=application/postscript\ntitle=" +
                                             EscapeInfoValue(title) + "\n");
    const bool linked = link((dir / "written document").c_str(), (folder + "/31-norvikui.ps").c_str()) == 0 &&
                        link((dir / "written info").c_str(), (folder + "/31-norvikui.info").c_str()) == 0;
    const auto runs = Runs("norvikui", 1);
    agent.Stop();
    ASSERT_TRUE(firstStarted) << "the job waiting at the start was not started within 30 s";
    ASSERT_TRUE(linked) << std::strerror(errno);
    ASSERT_EQ(runs.size(), 1u) << "the job linked in was not started within 30 s of its arrival";
    EXPECT_EQ(runs[0].arguments,
              (std::vector<std::string>{"-fromspooler", "-pages", "2", folder + "/31-norvikui.ps", title}));
}

TEST_F(SessionAgentTest, TwoAgentsOfOneUserStartEachJobOnce) {
    for (int job = 1; job <= 10; ++job) {
        Spool(std::to_string(job), "lumioui", "shared");
    }
    SessionAgent first(Settings());
    SessionAgent second(Settings());
    int started = 0;
    std::thread other([&] { started += second.StartWaitingJobs(); });
    const int startedHere = first.StartWaitingJobs();
    other.join();
    EXPECT_EQ(started + startedHere, 10);
    EXPECT_EQ(Runs("lumioui", 10).size(), 10u);
}

TEST_F(SessionAgentTest, AJobWhoseFrontEndCannotStartWaitsAndClaimsLeftBehindAreGivenBack) {
    Spool("30", "lumioui", "waits");
    AgentSettings missing = Settings();
    missing.lumiouiProgram = dir / "not installed";
    EXPECT_EQ(SessionAgent(missing).StartWaitingJobs(), 0);
    EXPECT_TRUE(fs::exists(folder + "/30-lumioui.info"));

    // An agent that stopped between its claim and the start.
    fs::rename(folder + "/30-lumioui.info", folder + "/30-lumioui.claimed");
    ReleaseLeftClaims(folder);
    EXPECT_EQ(SessionAgent(Settings()).StartWaitingJobs(), 1);
    EXPECT_EQ(Runs("lumioui", 1).size(), 1u);
}

TEST_F(SessionAgentTest, AJobWhoseDocumentIsGoneOrALinkIsDroppedAndTheOthersStart) {
    Spool("50", "lumioui", "removed");
    fs::remove(folder + "/50-lumioui.ps");
    Spool("51", "lumioui", "a link");
    fs::remove(folder + "/51-lumioui.ps");
    fs::create_symlink("/etc/passwd", folder + "/51-lumioui.ps");
    Spool("52", "lumioui", "whole");
    EXPECT_EQ(SessionAgent(Settings()).StartWaitingJobs(), 1);
    const auto runs = Runs("lumioui", 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments.back(), folder + "/52-lumioui.ps");
    EXPECT_TRUE(ListSpooledJobs(folder).empty()) << "the jobs that cannot be opened are not tried again";
}

TEST_F(SessionAgentTest, TheAgentProgramStartsWaitingJobsAndEndsOnTerm) {
    const std::string root = dir / "root";
    const std::string userFolder = root + "/" + std::to_string(getuid());
    fs::create_directories(userFolder);
    folder = userFolder;
    Spool("40", "norvikui", "from the program");
    test::ScopedEnv spoolRoot("ORVANE_SPOOL_ROOT", root);
    test::ScopedEnv norvikui("ORVANE_NORVIKUI_PROGRAM", dir / "norvikui");
    const pid_t agent = test::SpawnChild({std::string(orvane::test::kInstallDir) + "/orvane-print-agent"});
    ASSERT_GT(agent, 0);
    const auto runs = Runs("norvikui", 1);
    kill(agent, SIGTERM);
    const auto exitCode = test::FinishChild(agent, std::chrono::seconds(10));
    ASSERT_EQ(runs.size(), 1u) << "the agent program started no front-end within 30 s";
    EXPECT_EQ(runs[0].arguments.back(), "from the program");
    ASSERT_TRUE(exitCode.has_value()) << "the agent did not end within 10 s of SIGTERM";
    EXPECT_EQ(*exitCode, 0);
}

TEST_F(SessionAgentTest, ADocumentThatTakesLongToCountNeverHoldsBackTheJobsAfterIt) {
    Spool("60", "norvikui", "endless", kEndless);
    Spool("61", "lumioui", "ordinary");
    AgentSettings settings = Settings();
    settings.pageCountTimeLimit = kShortCountLimit;
    RunningAgent agent(settings);
    const auto ordinary = WaitForFrontEndRuns(dir / "lumioui runs", 1, kPromptStart);
    const auto endlessEarly = WaitForFrontEndRuns(dir / "norvikui runs", 1, kNoPatience);
    const auto endless = WaitForFrontEndRuns(dir / "norvikui runs", 1, kShortCountLimit + kPatience);
    agent.Stop();
    ASSERT_EQ(ordinary.size(), 1u)
        << "the ordinary job did not start within 4 s while the endless one was counted";
    EXPECT_EQ(ordinary[0].arguments.back(), folder + "/61-lumioui.ps");
    EXPECT_TRUE(endlessEarly.empty()) << "the endless job opened before its count limit of 8 s";
    ASSERT_EQ(endless.size(), 1u) << "the endless job did not open within 30 s after its count limit";
    EXPECT_EQ(endless[0].arguments, (std::vector<std::string>{"-fromspooler", "-pages", "0",
                                                              folder + "/60-norvikui.ps", "endless"}));
}

// Counts that end in another order than the jobs arrived (the slow pages
// are drawn, the others read from their comments) still start the
// front-ends in the order of the jobs.
TEST_F(SessionAgentTest, FrontEndsStartInTheOrderTheJobsArrivedWhateverOrderTheirCountsEnd) {
    const std::vector<std::string> titles = {"1", "2", "3", "4", "5", "6", "7"};
    for (const std::string& title : titles) {
        Spool(title, "norvikui", title, std::stoi(title) % 2 == 1 ? kSlowPage : kTwoPages);
    }
    AgentSettings settings = Settings();
    settings.holdBackLimit = kHoldBackForOrder;
    RunningAgent agent(settings);
    const auto runs = Runs("norvikui", titles.size());
    agent.Stop();
    ASSERT_EQ(runs.size(), titles.size()) << "only " << runs.size() << " of 7 jobs started within 30 s";
    EXPECT_EQ(test::LastArgumentsInStartOrder(dir / "norvikui runs"), titles);
    for (const auto& run : runs) {
        EXPECT_EQ(run.arguments[2], std::stoi(run.arguments.back()) % 2 == 1 ? "1" : "2")
            << "job " << run.arguments.back();
    }
}

// A count that takes long holds the later jobs of its front-end back for
// the hold-back limit only; its own job starts once counted.
TEST_F(SessionAgentTest, ASlowCountHoldsTheLaterJobsBackOnlyUntilTheHoldBackLimit) {
    Spool("60", "norvikui", "endless", kEndless);
    Spool("61", "norvikui", "ordinary");
    AgentSettings settings = Settings();
    settings.pageCountTimeLimit = kLongCountLimit;
    RunningAgent agent(settings);
    const auto early = WaitForFrontEndRuns(dir / "norvikui runs", 1, kStillHeldBack);
    const auto passed = WaitForFrontEndRuns(dir / "norvikui runs", 1, kLongestHoldBack + kPromptStart);
    const auto both = WaitForFrontEndRuns(dir / "norvikui runs", 2, kLongCountLimit + kPatience);
    agent.Stop();
    EXPECT_TRUE(early.empty()) << "the later job passed the slow count before 3 s";
    ASSERT_EQ(passed.size(), 1u)
        << "the later job did not pass the slow count within 4 s of the 5 s hold-back";
    EXPECT_EQ(passed[0].arguments.back(), "ordinary");
    ASSERT_EQ(both.size(), 2u) << "the endless job did not open within 30 s after its count limit";
    EXPECT_EQ(test::LastArgumentsInStartOrder(dir / "norvikui runs"),
              (std::vector<std::string>{"ordinary", "endless"}));
}

// A front-end's start holds back the next start of the same front-end until
// it has settled: it said its window took the job (it closed its ready
// descriptor) or it ended; one that says nothing and stays holds it back
// until the hold-back limit only. The two front-ends never hold each other
// back.
TEST_F(SessionAgentTest, AStartHoldsBackTheNextOfItsFrontEndUntilItSaysItTookItsJobOrTheLimitPasses) {
    struct Case {
        const char* what;
        test::AfterRecord after;
        std::chrono::seconds holdBack;
        bool nextAtOnce;
    };
    const Case cases[] = {
        {"says its window took the job, then stays", test::AfterRecord::SayReadyAndStay, kHoldBackForOrder,
         true},
        {"ends without a word", test::AfterRecord::End, kHoldBackForOrder, true},
        {"stays without a word", test::AfterRecord::StaySilent, kSilentHoldBack, false},
    };
    constexpr std::size_t kStartsInEachCase = 4;
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("a start that ") + c.what);
        const std::string caseDir = dir / ("case " + std::to_string(++caseNumber));
        folder = caseDir + "/spool \"q\" \xc3\xa9";
        fs::create_directories(folder);
        const std::vector<std::string> records = {caseDir + "/norvikui runs", caseDir + "/lumioui runs"};
        test::WriteFrontEndRecorder(caseDir + "/norvikui", records[0], c.after);
        test::WriteFrontEndRecorder(caseDir + "/lumioui", records[1], c.after);
        Spool("1", "norvikui", "first \"memo\" 100% \xc3\xa9");
        Spool("2", "lumioui", "first");
        Spool("3", "norvikui", "second \"memo\" 100% \xc3\xa9");
        Spool("4", "lumioui", "second");
        const StayingRecorders staying(c.after == test::AfterRecord::End ? std::vector<std::string>{}
                                                                         : records);
        test::StreamCapture errors(STDERR_FILENO);
        AgentSettings settings{folder, caseDir + "/lumioui", caseDir + "/norvikui"};
        settings.holdBackLimit = c.holdBack;
        // All four starts stay: only the hold-back of each front-end is
        // looked at here, not the limit of front-ends at a time (with the
        // place LumioUI leaves free while NorvikUI runs).
        settings.mostFrontEndsAtOnce = kStartsInEachCase + 1;
        RunningAgent agent(settings);
        auto seen = TimesRunsAppeared(records, 2, c.holdBack + kPatience);
        agent.Stop();
        const std::string log = errors.Take();

        const std::vector<std::vector<std::string>> inOrder = {
            {"first \"memo\" 100% \xc3\xa9", "second \"memo\" 100% \xc3\xa9"},
            {folder + "/2-lumioui.ps", folder + "/4-lumioui.ps"}};
        const char* frontEnds[] = {"NorvikUI", "LumioUI"};
        for (std::size_t which = 0; which < records.size(); ++which) {
            SCOPED_TRACE(frontEnds[which]);
            const std::vector<Clock::time_point>& times = seen[records[which]];
            ASSERT_EQ(times.size(), 2u) << "only " << times.size() << " of 2 starts within "
                                        << (c.holdBack + kPatience).count() << " s";
            EXPECT_EQ(test::LastArgumentsInStartOrder(records[which]), inOrder[which]);
            const auto gap = times[1] - times[0];
            const auto seconds = std::chrono::duration<double>(gap).count();
            if (c.nextAtOnce) {
                EXPECT_LT(gap, kPromptStart) << "the next start came " << seconds << " s later, not at once";
            } else {
                EXPECT_GE(gap, c.holdBack - kSeenLate)
                    << "the next start came " << seconds << " s later, before the hold-back limit";
                EXPECT_LT(gap, c.holdBack + kPromptStart)
                    << "the next start came " << seconds << " s later, long after the hold-back limit";
            }
        }
        const std::size_t waitedOut = c.nextAtOnce ? 0u : 1u;
        EXPECT_EQ(
            Occurrences(
                log,
                "job 1: NorvikUI did not say it took the job in time; the later jobs no longer wait for it"),
            waitedOut)
            << log;
        EXPECT_EQ(
            Occurrences(
                log,
                "job 2: LumioUI did not say it took the job in time; the later jobs no longer wait for it"),
            waitedOut)
            << log;
    }
}

TEST_F(SessionAgentTest, JobsWithoutPagesAreNotOpenedAndTheUserIsTold) {
    test::NotificationSession session;
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.busAddress());
    Spool("70", "lumioui", "Empty memo", "");
    Spool("71", "norvikui", "Blank \"page\" <1> & 100%", kNoPage);
    Spool("72", "lumioui", "whole");
    {
        SessionAgent agent(Settings());
        EXPECT_EQ(agent.StartWaitingJobs(), 1);
    }
    const auto runs = Runs("lumioui", 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments.back(), folder + "/72-lumioui.ps");
    EXPECT_TRUE(WaitForFrontEndRuns(dir / "norvikui runs", 1, kNoPatience).empty());
    for (const char* base : {"/70-lumioui", "/71-norvikui"}) {
        for (const char* extension : {".info", ".claimed", ".ps"}) {
            EXPECT_FALSE(fs::exists(folder + base + extension)) << base << extension << " was left";
        }
    }

    const auto shown = session.WaitForNotifications(2, kPatience);
    ASSERT_EQ(shown.size(), 2u) << "the user was not told of both jobs within 30 s";
    for (const auto& notification : shown) {
        EXPECT_EQ(notification.summary, kNotDelivered);
    }
    EXPECT_EQ(
        SortedBodies(shown),
        (std::vector<std::string>{
            "Your print job \xe2\x80\x9c"
            "Blank \"page\" <1> & 100%\xe2\x80\x9d to the Norvik printer could not be delivered: it has no "
            "pages. Check the document in the program you printed it from, then print it again.",
            "Your print job \xe2\x80\x9c"
            "Empty memo\xe2\x80\x9d to the Orvane printer could not be delivered: it has no pages. Check the "
            "document in the program you printed it from, then print it again.",
        }));
}

// A job whose info file names its CUPS job opens as it came when CUPS
// cannot be asked: no server listens, or one takes the connection and never
// answers. Nobody's documents wait on a print system that is away, and the
// question is bounded in time.
TEST_F(SessionAgentTest, AJobOpensAsItCameWhenCupsDoesNotAnswer) {
    const std::string silentSocket = dir / "silent cups.sock";
    const FileDescriptor silent = ListenWithoutAnswering(silentSocket);
    ASSERT_TRUE(silent.valid()) << std::strerror(errno);
    struct Case {
        const char* what;
        std::string server;
        const char* jobId;
    };
    const Case cases[] = {
        {"no CUPS server listens", dir / "no cups.sock", "110"},
        {"a CUPS server that never answers", silentSocket, "111"},
    };
    const passwd* own = getpwuid(getuid());
    ASSERT_NE(own, nullptr) << "the test's own account cannot be looked up";
    for (const Case& c : cases) {
        WriteFileBytes(folder + "/" + c.jobId + "-norvikui.ps", kTwoPages);
        WriteFileBytes(
            folder + "/" + c.jobId + "-norvikui.info",
            InfoNamingCupsJob(own->pw_name, std::string("asked \"") + c.what + "\" 100%",
                              "urn:uuid:9d0f6e2a-5b1c-4e00-9a00-000000000" + std::string(c.jobId)));
        const test::ScopedEnv server("CUPS_SERVER", c.server);
        test::StreamCapture errors(STDERR_FILENO);
        const auto begun = Clock::now();
        int started = 0;
        {
            SessionAgent agent(Settings());
            started = agent.StartWaitingJobs();
        }
        const auto took = Clock::now() - begun;
        const std::string log = errors.Take();
        EXPECT_EQ(started, 1) << c.what << ": " << log;
        EXPECT_LT(took, kPromptEnd) << c.what << ": the question to CUPS was not bounded";
        EXPECT_NE(log.find(std::string("job ") + c.jobId + ": "), std::string::npos) << c.what << ": " << log;
        EXPECT_NE(log.find("; it opens as it came"), std::string::npos) << c.what << ": " << log;
    }
    const auto runs = Runs("norvikui", std::size(cases));
    ASSERT_EQ(runs.size(), std::size(cases));
    std::vector<std::string> titles;
    for (const auto& run : runs) {
        titles.push_back(run.arguments.back());
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"asked \"a CUPS server that never answers\" 100%",
                                                "asked \"no CUPS server listens\" 100%"}));
}

// Stopped while a CUPS that hangs keeps it waiting for an answer, the agent
// program ends at once, not once its patience with CUPS is over, and gives
// the job back for the next agent.
TEST_F(SessionAgentTest, OnTermTheAgentProgramEndsAtOnceWhileCupsKeepsItWaiting) {
    UseProgramSettings();
    const std::string hanging = dir / "hanging cups.sock";
    const FileDescriptor server = ListenWithoutAnswering(hanging);
    ASSERT_TRUE(server.valid()) << std::strerror(errno);
    programSettings.emplace_back("CUPS_SERVER", hanging);
    const passwd* own = getpwuid(getuid());
    ASSERT_NE(own, nullptr) << "the test's own account cannot be looked up";
    WriteFileBytes(folder + "/120-norvikui.ps", kTwoPages);
    WriteFileBytes(
        folder + "/120-norvikui.info",
        InfoNamingCupsJob(own->pw_name, "kept waiting", "urn:uuid:9d0f6e2a-5b1c-4e00-9a00-000000000120"));
    AgentProgram agent;
    ASSERT_GT(agent.pid(), 0);
    // The agent's question is the connection waiting on the server's socket.
    const bool asked = Eventually(
        [&] {
            pollfd waiting{server.get(), POLLIN, 0};
            return poll(&waiting, 1, 0) > 0;
        },
        kPatience);
    const std::optional<int> exitCode = agent.Terminate(kPromptStop);
    ASSERT_TRUE(asked) << "the agent did not ask CUPS about the job within 30 s";
    ASSERT_TRUE(exitCode.has_value())
        << "the agent did not end within 2 s of SIGTERM while CUPS kept it waiting";
    EXPECT_EQ(*exitCode, 0);
    EXPECT_TRUE(fs::exists(folder + "/120-norvikui.info")) << "the job's claim was not given back";
    EXPECT_TRUE(WaitForFrontEndRuns(dir / "norvikui runs", 1, kNoPatience).empty());
}

TEST_F(SessionAgentTest, WithoutANotificationServiceTheLogSaysTheSameAndTheJobsGoOn) {
    Spool("73", "norvikui", "Blank", kNoPage);
    Spool("74", "norvikui", "whole");
    test::StreamCapture errors(STDERR_FILENO);
    int started = 0;
    {
        SessionAgent agent(Settings());
        started = agent.StartWaitingJobs();
    }
    const std::string log = errors.Take();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(Runs("norvikui", 1).size(), 1u);
    EXPECT_NE(log.find("orvane-print-agent: job 73: Your print job \xe2\x80\x9c"
                       "Blank\xe2\x80\x9d to the Norvik printer could not be delivered: it has no pages."),
              std::string::npos)
        << log;
}

TEST_F(SessionAgentTest, TheAgentProgramTellsTheUserOfAnUndeliveredJobAndRemovesTheNotice) {
    test::NotificationSession session;
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    const std::string root = UseProgramSpoolRoot();
    const std::string notice = folder + "/80-norvikui.undelivered";
    SpoolRequest request;
    request.program = "norvikui";
    request.title = "Q4 \"report\"";
    WriteFileBytes(notice, UndeliveredNoticeText(request, "the document was empty"));
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.busAddress());
    const test::ScopedEnv spoolRoot("ORVANE_SPOOL_ROOT", root);
    ProcessOptions options{StreamMode::Null, StreamMode::Null, StreamMode::CaptureApart};
    options.timeLimit = kPatience;
    const ProcessOutcome once = RunProcessAndWait(
        {std::string(orvane::test::kInstallDir) + "/orvane-print-agent", "--once"}, options);
    ASSERT_FALSE(once.timedOut) << "orvane-print-agent --once did not end within 30 s";
    EXPECT_EQ(once.exitCode, 0) << once.capturedError;

    const std::string told =
        "Your print job \xe2\x80\x9cQ4 \"report\"\xe2\x80\x9d to the Norvik printer could not "
        "be delivered: the document was empty. Print it again.";
    EXPECT_NE(once.capturedError.find("job 80: " + told), std::string::npos) << once.capturedError;
    EXPECT_FALSE(fs::exists(notice)) << "the notice was left to be told again";
    const auto shown = session.WaitForNotifications(1, kPatience);
    ASSERT_EQ(shown.size(), 1u) << "the user was not told within 30 s";
    EXPECT_EQ(shown[0].summary, kNotDelivered);
    EXPECT_EQ(shown[0].body, told);
}

TEST_F(SessionAgentTest, OnTermTheAgentProgramAbandonsACountAndGivesItsJobBack) {
    const std::string root = UseProgramSpoolRoot();
    Spool("90", "norvikui", "endless", kEndless);
    const std::string document = folder + "/90-norvikui.ps";
    const test::ScopedEnv spoolRoot("ORVANE_SPOOL_ROOT", root);
    const test::ScopedEnv norvikui("ORVANE_NORVIKUI_PROGRAM", dir / "norvikui");
    const pid_t agent = test::SpawnChild({std::string(orvane::test::kInstallDir) + "/orvane-print-agent"});
    ASSERT_GT(agent, 0);
    const bool counting = Eventually([&] { return ProcessesReading(document) > 0; }, kPatience);
    kill(agent, SIGTERM);
    const auto exitCode = test::FinishChild(agent, kPromptEnd);
    ASSERT_TRUE(counting) << "the agent did not start counting the endless job's pages within 30 s";
    ASSERT_TRUE(exitCode.has_value())
        << "the agent did not end within 10 s of SIGTERM while it counted pages";
    EXPECT_EQ(*exitCode, 0);
    EXPECT_TRUE(Eventually([&] { return ProcessesReading(document) == 0; }, kPromptEnd))
        << "the count still runs 10 s after the agent ended";
    EXPECT_TRUE(fs::exists(folder + "/90-norvikui.info")) << "the job's claim was not given back";
    EXPECT_FALSE(fs::exists(folder + "/90-norvikui.claimed"));
    EXPECT_TRUE(WaitForFrontEndRuns(dir / "norvikui runs", 1, kNoPatience).empty());
}

// Asleep, the agent program keeps no Ghostscript once its idle limit has
// passed, wakes for nothing, and still ends at once on SIGTERM.
TEST_F(SessionAgentTest, TheIdleAgentProgramEndsItsGhostscriptSleepsAndEndsAtOnceOnTerm) {
    UseProgramSettingsWithAShortGhostscriptIdle();
    AgentProgram agent;
    ASSERT_GT(agent.pid(), 0);
    const bool startedAhead =
        Eventually([&] { return GhostscriptChildrenOf(agent.pid()) > 0; }, kShortGhostscriptIdle);
    const bool endedWhenIdle = Eventually([&] { return GhostscriptChildrenOf(agent.pid()) == 0; },
                                          kShortGhostscriptIdle + kPatience);
    const long wakeups = WakeupsOver(agent.pid(), kIdleWatch);
    const std::optional<int> exitCode = agent.Terminate(kPromptStop);
    EXPECT_TRUE(startedAhead) << "the agent had no Ghostscript ready in its first 3 s";
    EXPECT_TRUE(endedWhenIdle) << "the agent's Ghostscript still ran 30 s after its idle limit of 3 s";
    EXPECT_GE(wakeups, 0) << "the agent ended while it was idle";
    EXPECT_LE(wakeups, kMostIdleWakeups) << "the idle agent woke " << wakeups << " times in 4 s";
    ASSERT_TRUE(exitCode.has_value()) << "the idle agent did not end within 2 s of SIGTERM";
    EXPECT_EQ(*exitCode, 0);
}

// A job printed while the agent program sleeps wakes it: the job starts at
// once, with its pages drawn by a Ghostscript started for it, the ended
// front-end is reaped, and once the idle limit has passed again the agent
// keeps no Ghostscript and sleeps as before.
TEST_F(SessionAgentTest, AJobPrintedWhileTheAgentProgramSleepsStartsAtOnceAndItSleepsAgain) {
    UseProgramSettingsWithAShortGhostscriptIdle();
    AgentProgram agent;
    ASSERT_GT(agent.pid(), 0);
    ASSERT_TRUE(Eventually([&] { return GhostscriptChildrenOf(agent.pid()) > 0; }, kShortGhostscriptIdle))
        << "the agent had no Ghostscript ready in its first 3 s";
    ASSERT_TRUE(Eventually([&] { return GhostscriptChildrenOf(agent.pid()) == 0; },
                           kShortGhostscriptIdle + kPatience))
        << "the agent's Ghostscript still ran 30 s after its idle limit of 3 s";

    Spool("100", "lumioui", "while asleep", kThreeUndeclaredPages);
    const auto runs = WaitForFrontEndRuns(dir / "lumioui runs", 1, kPromptStart);
    ASSERT_EQ(runs.size(), 1u) << "the job printed while the agent slept did not start within 4 s";
    EXPECT_EQ(runs[0].arguments,
              (std::vector<std::string>{"-fromspooler", "-pages", "3", folder + "/100-lumioui.ps"}));
    // The recorder ends at once; a child the agent did not reap stays listed.
    EXPECT_TRUE(Eventually(
        [&] {
            const std::vector<pid_t> children = ChildrenOf(agent.pid());
            return std::all_of(children.begin(), children.end(),
                               [](pid_t child) { return ProgramNameOf(child) == kGhostscriptName; });
        },
        kPatience))
        << "the ended front-end was not reaped within 30 s";

    // The Ghostscript kept ready after a count waits out its idle limit.
    std::this_thread::sleep_for(PageCounter::kPrepareAfter + kShortGhostscriptIdle);
    EXPECT_TRUE(Eventually([&] { return GhostscriptChildrenOf(agent.pid()) == 0; }, kPatience))
        << "a Ghostscript still ran 30 s after the idle limit that followed the job";
    const long wakeups = WakeupsOver(agent.pid(), kIdleWatch);
    EXPECT_GE(wakeups, 0) << "the agent ended after the job";
    EXPECT_LE(wakeups, kMostIdleWakeups) << "the agent woke " << wakeups << " times in 4 s after the job";
    const std::optional<int> exitCode = agent.Terminate(kPromptEnd);
    ASSERT_TRUE(exitCode.has_value()) << "the agent did not end within 10 s of SIGTERM";
    EXPECT_EQ(*exitCode, 0);
}

// NorvikUI that could not hand a job to the running NorvikUI leaves it with
// the agent: started again after the pause, the user told once, and, once
// taken, never started again.
TEST_F(SessionAgentTest, AJobNorvikUICouldNotHandOverIsStartedAgainAndTheUserIsToldOnce) {
    const std::string starts = dir / "norvikui starts";
    WriteNorvikUIThatGivesUp(dir / "norvikui", starts, 2);
    Spool("95", "norvikui", "Waits \"a while\" 100%");
    test::StreamCapture errors(STDERR_FILENO);
    bool thirdStart = false;
    bool finished = false;
    {
        AgentSettings settings = Settings();
        settings.retryPause = kShortRetryPause;
        RunningAgent agent(settings);
        thirdStart = Eventually([&] { return LineCount(ReadFileBytes(starts)) >= 3; }, kThirdTryPatience);
        finished = Eventually(
            [&] {
                return !fs::exists(folder + "/95-norvikui.info") &&
                       !fs::exists(folder + "/95-norvikui.claimed");
            },
            kPatience);
        agent.Stop();
    }
    const std::string log = errors.Take();
    ASSERT_TRUE(thirdStart) << "the job was not started three times within 30 s (two give-ups, then taken): "
                            << LineCount(ReadFileBytes(starts)) << " starts\n"
                            << log;
    EXPECT_TRUE(finished) << "the job taken by NorvikUI is still waiting to be started";
    EXPECT_EQ(LineCount(ReadFileBytes(starts)), 3u) << "a job NorvikUI took was started again";
    EXPECT_TRUE(fs::exists(folder + "/95-norvikui.ps")) << "the document NorvikUI shows is gone";
    EXPECT_EQ(Occurrences(log, "job 95: Your print job \xe2\x80\x9cWaits \"a while\" 100%\xe2\x80\x9d to the "
                               "Norvik printer could not be opened: the running NorvikUI did not answer."),
              1u)
        << log;
}

// One agent per user. Of two started together, one opens every job once;
// the other says so and ends, leaving the first its claims (a NorvikUI
// start that has not said it took its job keeps its claim). A claim of an
// agent killed outright is given back by the next agent, which opens it.
TEST_F(SessionAgentTest, OneAgentRunsPerUserAndTheClaimOfAKilledOneGoesToTheNext) {
    UseProgramSettings();
    const std::string norvikRuns = dir / "norvikui runs";
    test::WriteFrontEndRecorder(dir / "norvikui", norvikRuns, test::AfterRecord::StaySilent);
    const StayingRecorders staying({norvikRuns});
    const std::string held = "held \"claim\" 100% \xc3\xa9";
    Spool("1", "norvikui", held);
    std::vector<std::string> documents;
    for (const std::string id : {"2", "3", "4", "5", "6"}) {
        Spool(id, "lumioui", "job " + id);
        documents.push_back(folder + "/" + id + "-lumioui.ps");
    }
    test::StreamCapture errors(STDERR_FILENO);
    std::list<AgentProgram> agents(2);
    std::optional<int> secondsExit;
    const bool oneEnded = Eventually(
        [&] {
            for (AgentProgram& agent : agents) {
                if ((secondsExit = agent.EndedWithin(kNoPatience))) {
                    return true;
                }
            }
            return false;
        },
        kPatience);
    const auto lumioui = Runs("lumioui", documents.size());
    const auto norvikui = Runs("norvikui", 1);
    const bool claimKept = fs::exists(folder + "/1-norvikui.claimed");
    const std::string log = errors.Take();
    ASSERT_TRUE(oneEnded) << "neither of two agents of one user ended within 30 s";
    EXPECT_EQ(secondsExit, kAnotherAgentsExitCode);
    EXPECT_EQ(Occurrences(log, kAnotherAgentSays), 1u) << log;
    ASSERT_EQ(lumioui.size(), documents.size()) << "not every job opened within 30 s";
    std::vector<std::string> opened;
    for (const auto& run : lumioui) {
        opened.push_back(run.arguments.back());
    }
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, documents) << "each job opens once";
    ASSERT_EQ(norvikui.size(), 1u) << "the NorvikUI job did not open within 30 s";
    EXPECT_TRUE(claimKept) << "the running agent's claim of the job NorvikUI has not taken was given back";

    // Killed once it has finished with the jobs it opened: one killed
    // between a start and the end of its claim leaves that claim, and the job
    // opens once more rather than never (the claims' own rule).
    const bool lumioClaimsFinished = Eventually(
        [&] {
            for (const std::string id : {"2", "3", "4", "5", "6"}) {
                if (fs::exists(folder + "/" + id + "-lumioui.claimed")) {
                    return false;
                }
            }
            return true;
        },
        kPatience);
    ASSERT_TRUE(lumioClaimsFinished)
        << "the agent did not finish the claims of the jobs it opened within 30 s";
    AgentProgram& first = agents.front().pid() > 0 ? agents.front() : agents.back();
    ASSERT_TRUE(first.EndWith(SIGKILL, kPromptEnd).has_value());
    ASSERT_TRUE(fs::exists(folder + "/1-norvikui.claimed")) << "a killed agent gave its claim back";
    AgentProgram next;
    const auto reopened = Runs("norvikui", 2);
    ASSERT_EQ(reopened.size(), 2u)
        << "the next agent did not open the killed agent's claimed job within 30 s";
    for (const auto& run : reopened) {
        EXPECT_EQ(run.arguments.back(), held);
    }
    EXPECT_EQ(WaitForFrontEndRuns(dir / "lumioui runs", documents.size() + 1, kNoPatience).size(),
              documents.size())
        << "a job the killed agent had opened opened again";
}

// A night of printing waits for the login: the jobs open three at a time,
// each front-end's in the order they were printed, and the user is told
// once that they wait.
TEST_F(SessionAgentTest, TwoHundredWaitingJobsOpenThreeAtATimeInPrintingOrderAndTheBacklogIsToldOnce) {
    test::NotificationSession session;
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.busAddress());
    UseProgramSettings();
    const std::vector<std::string> records = {dir / "norvikui runs", dir / "lumioui runs"};
    test::WriteFrontEndRecorder(dir / "norvikui", records[0], test::AfterRecord::SayReadyStayBrieflyAndEnd);
    test::WriteFrontEndRecorder(dir / "lumioui", records[1], test::AfterRecord::SayReadyStayBrieflyAndEnd);
    std::vector<std::string> titles;
    std::vector<std::string> documents;
    for (int job = 1; job <= kBacklogJobs; ++job) {
        const std::string id = std::to_string(job);
        if (job % 2 == 0) {
            titles.push_back("memo \"" + id + "\" 100%");
            Spool(id, "norvikui", titles.back());
        } else {
            Spool(id, "lumioui", "letter");
            documents.push_back(folder + "/" + id + "-lumioui.ps");
        }
    }
    AgentProgram agent;
    std::vector<test::FrontEndSpan> spans;
    const bool allEnded = Eventually(
        [&] {
            spans = test::FrontEndSpans(records[0]);
            const auto lumioui = test::FrontEndSpans(records[1]);
            spans.insert(spans.end(), lumioui.begin(), lumioui.end());
            return spans.size() >= static_cast<std::size_t>(kBacklogJobs);
        },
        kBacklogPatience);
    ASSERT_TRUE(allEnded) << "only " << spans.size() << " of 200 front-ends had run within 150 s";
    EXPECT_LE(test::MostRunningAtOnce(spans), kMostAtOnce);
    EXPECT_EQ(test::LastArgumentsInStartOrder(records[0]), titles);
    EXPECT_EQ(test::LastArgumentsInStartOrder(records[1]), documents);
    const auto shown = session.WaitForNotifications(2, kNoSecondNotice);
    ASSERT_EQ(shown.size(), 1u) << "the backlog was not told once";
    EXPECT_EQ(shown[0].summary, "Print jobs wait");
    EXPECT_EQ(shown[0].body, "200 print jobs wait; they open one after another");
}

// The limit keeps a backlog from opening windows all at once; while
// NorvikUI's window is open, LumioUI leaves one place free for it, so that a
// job printed to the open window never waits for another program's window
// to close.
TEST_F(SessionAgentTest, AJobForNorvikUIsOpenWindowNeverWaitsForAnotherWindowToClose) {
    const std::vector<std::string> records = {dir / "norvikui runs", dir / "lumioui runs"};
    test::WriteFrontEndRecorder(dir / "norvikui", records[0], test::AfterRecord::SayReadyAndStay);
    test::WriteFrontEndRecorder(dir / "lumioui", records[1], test::AfterRecord::SayReadyAndStay);
    const StayingRecorders staying(records);
    AgentSettings settings{folder, dir / "lumioui", dir / "norvikui"};
    settings.mostFrontEndsAtOnce = 3;
    RunningAgent agent(settings);
    Spool("1", "norvikui", "the open window");
    ASSERT_EQ(WaitForFrontEndRuns(records[0], 1, kPatience).size(), 1u) << "NorvikUI's window did not open";
    // With NorvikUI's window open, two LumioUI jobs: one opens, the other
    // leaves the last place to NorvikUI's jobs.
    Spool("2", "lumioui", "first");
    Spool("3", "lumioui", "second");
    ASSERT_EQ(WaitForFrontEndRuns(records[1], 1, kPatience).size(), 1u) << "LumioUI's window did not open";
    const auto lumio = WaitForFrontEndRuns(records[1], 2, kPromptStart);
    // A job printed to the Norvik printer now.
    Spool("4", "norvikui", "joins \"the\" window 100% \xc3\xa9");
    const auto norvik = WaitForFrontEndRuns(records[0], 2, kPatience);
    agent.Stop();
    EXPECT_EQ(lumio.size(), 1u) << "a second LumioUI window took the place kept for NorvikUI's jobs";
    ASSERT_EQ(norvik.size(), 2u) << "the job for NorvikUI's open window waited for a window to close";
    EXPECT_EQ(test::LastArgumentsInStartOrder(records[0]),
              (std::vector<std::string>{"the open window", "joins \"the\" window 100% \xc3\xa9"}));
}

// A uid given to a new account after the printing one was deleted finds
// the old account's jobs in its folder: they are removed unopened and the
// user is told, without their titles; a notice of its job that was not
// delivered goes untold. Jobs of the account's own name, and those of an
// earlier version, which named no account, open.
TEST_F(SessionAgentTest, AJobOfAnotherAccountOfTheSameUidIsRemovedUnopenedAndTheUserIsTold) {
    test::NotificationSession session;
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.busAddress());
    const passwd* own = getpwuid(getuid());
    ASSERT_NE(own, nullptr) << "the test's own account has no name";
    SpoolFor("deleted-account", "81", "norvikui", "secret \"plans\" 100%");
    SpoolFor(own->pw_name, "82", "norvikui", "mine");
    Spool("83", "norvikui", "of an earlier version");
    SpoolRequest undelivered;
    undelivered.userName = "deleted-account";
    undelivered.program = "lumioui";
    undelivered.title = "secret \"notes\"";
    WriteFileBytes(folder + "/84-lumioui.undelivered",
                   UndeliveredNoticeText(undelivered, "the document was empty"));
    {
        SessionAgent agent(Settings());
        EXPECT_EQ(agent.StartWaitingJobs(), 2);
    }
    const auto runs = Runs("norvikui", 2);
    ASSERT_EQ(runs.size(), 2u) << "the account's own jobs did not open within 30 s";
    EXPECT_EQ(WaitForFrontEndRuns(dir / "norvikui runs", 3, kNoPatience).size(), 2u)
        << "the other account's job opened";
    EXPECT_EQ(test::LastArgumentsInStartOrder(dir / "norvikui runs"),
              (std::vector<std::string>{"mine", "of an earlier version"}));
    for (const char* extension : {".info", ".claimed", ".ps"}) {
        EXPECT_FALSE(fs::exists(folder + "/81-norvikui" + extension)) << extension << " was left";
    }
    EXPECT_FALSE(fs::exists(folder + "/84-lumioui.undelivered")) << "the other account's notice was left";
    ASSERT_EQ(session.WaitForNotifications(1, kPatience).size(), 1u) << "the user was not told within 30 s";
    // The other account's notice is not told: nothing of this user's was lost.
    const auto shown = session.WaitForNotifications(2, kNoSecondNotice);
    ASSERT_EQ(shown.size(), 1u) << "the user was told more than once";
    EXPECT_EQ(shown[0].summary, "Print job of another account removed");
    EXPECT_EQ(shown[0].body,
              "A print job of another account on this computer was in your print folder; it was "
              "removed without being opened.");
}

// A stop while a NorvikUI start has not said its window took the job gives
// the job back, and the next agent opens it; once it has said so, the job
// is NorvikUI's and never opens again.
TEST_F(SessionAgentTest, AJobNorvikUIHadNotTakenWhenTheAgentStoppedOpensInTheNextAgent) {
    struct Case {
        const char* what;
        test::AfterRecord after;
        std::size_t opened;
    };
    const Case cases[] = {
        {"never says it took the job", test::AfterRecord::StaySilent, 2},
        {"says its window took the job", test::AfterRecord::SayReadyAndStay, 1},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("a start that ") + c.what);
        const std::string caseDir = dir / ("case " + std::to_string(++caseNumber));
        folder = caseDir + "/spool";
        fs::create_directories(folder);
        const std::string records = caseDir + "/norvikui runs";
        test::WriteFrontEndRecorder(caseDir + "/norvikui", records, c.after);
        const StayingRecorders staying({records});
        const std::string title = "unsettled \"memo\" 100%";
        Spool("91", "norvikui", title);
        AgentSettings settings{folder, caseDir + "/lumioui", caseDir + "/norvikui"};
        {
            RunningAgent agent(settings);
            ASSERT_EQ(WaitForFrontEndRuns(records, 1, kPatience).size(), 1u)
                << "NorvikUI did not start within 30 s";
            // What its window says comes before the stop.
            std::this_thread::sleep_for(kSeenLate);
            agent.Stop();
        }
        EXPECT_EQ(fs::exists(folder + "/91-norvikui.info"), c.opened > 1) << "given back";
        EXPECT_FALSE(fs::exists(folder + "/91-norvikui.claimed"));
        test::WriteFrontEndRecorder(caseDir + "/norvikui", records, test::AfterRecord::End);
        EXPECT_EQ(SessionAgent(settings).StartWaitingJobs(), static_cast<int>(c.opened - 1));
        const auto runs = WaitForFrontEndRuns(records, c.opened, kPatience);
        ASSERT_EQ(runs.size(), c.opened);
        for (const auto& run : runs) {
            EXPECT_EQ(run.arguments.back(), title);
        }
    }
}

// The pieces of jobs the backend was cut off writing long ago go when an
// agent starts; one it may be writing now stays.
TEST_F(SessionAgentTest, PiecesOfJobsCutOffLongAgoAreRemovedWhenTheAgentStarts) {
    struct Case {
        const char* name;
        std::chrono::minutes age;
        bool stays;
    };
    const Case cases[] = {
        {".partial-5-lumioui.ps", kLongAgo, false},
        {".partial-5-lumioui.info", kLongAgo, false},
        {".partial-6-norvikui.ps", std::chrono::minutes(0), true},
    };
    for (const Case& c : cases) {
        WriteFileBytes(folder + "/" + c.name, "a piece");
        fs::last_write_time(folder + "/" + c.name, fs::file_time_type::clock::now() - c.age);
    }
    SessionAgent(Settings()).StartWaitingJobs();
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(folder + "/" + c.name), c.stays) << c.name;
    }
}

// Whichever signal ends the agent program, it ends its Ghostscript kept
// ready for counting too.
TEST_F(SessionAgentTest, EachSignalThatEndsTheAgentProgramEndsItsGhostscriptToo) {
    UseProgramSettings();
    const std::pair<const char*, int> signals[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (const auto& [name, signal] : signals) {
        SCOPED_TRACE(name);
        AgentProgram agent;
        ASSERT_TRUE(Eventually([&] { return !GhostscriptsOf(agent.pid()).empty(); }, kPatience))
            << "the agent had no Ghostscript ready within 30 s";
        const std::vector<pid_t> ghostscripts = GhostscriptsOf(agent.pid());
        const std::optional<int> exitCode = agent.EndWith(signal, kPromptStop);
        ASSERT_TRUE(exitCode.has_value()) << "the agent did not end within 2 s";
        EXPECT_EQ(*exitCode, 0);
        for (const pid_t ghostscript : ghostscripts) {
            EXPECT_FALSE(IsRunning(ghostscript, kGhostscriptName))
                << "its Ghostscript " << ghostscript << " runs on";
        }
    }
}

// The agent program ends with its graphical session: when its session bus
// or its display goes away.
TEST_F(SessionAgentTest, TheAgentProgramEndsWhenItsSessionBusOrItsDisplayGoesAway) {
    UseProgramSettings();
    ORVANE_REQUIRE(access(kDbusDaemon, X_OK) == 0, kDbusDaemon << " is not installed");
    const char* gone[] = {"the session bus", "the display"};
    int caseNumber = 0;
    for (const std::string what : gone) {
        SCOPED_TRACE(what + " goes away");
        // A D-Bus address would need the blank escaped.
        const std::string caseDir = dir / ("session-" + std::to_string(++caseNumber));
        fs::create_directories(caseDir);
        std::optional<test::XvfbDisplay> display(std::in_place);
        ORVANE_REQUIRE(!display->name().empty(), "Xvfb did not start");
        PrivateBus bus(caseDir);
        ASSERT_TRUE(bus.Listens(kPatience)) << "the test's session bus did not listen within 30 s";
        const test::ScopedEnv busAddress("DBUS_SESSION_BUS_ADDRESS", bus.address());
        const test::ScopedEnv displayName("DISPLAY", display->name());
        const test::ScopedEnv noWayland("WAYLAND_DISPLAY", "");
        test::StreamCapture errors(STDERR_FILENO);
        AgentProgram agent;
        // Its Ghostscript is started once it is connected to both.
        const bool connected = Eventually([&] { return !GhostscriptsOf(agent.pid()).empty(); }, kPatience);
        const bool ranOn = !agent.EndedWithin(kSeenLate).has_value();
        if (what == gone[0]) {
            bus.End();
        } else {
            display.reset();
        }
        const std::optional<int> exitCode = agent.EndedWithin(kPromptEnd);
        const std::string log = errors.Take();
        ASSERT_TRUE(connected) << "the agent had no Ghostscript ready within 30 s";
        EXPECT_TRUE(ranOn) << "the agent ended while its session lasted: " << log;
        ASSERT_TRUE(exitCode.has_value()) << "the agent ran on 10 s after its session ended";
        EXPECT_EQ(*exitCode, 0);
        EXPECT_NE(log.find("orvane-print-agent: the session has ended"), std::string::npos) << log;
    }
}

// What a pipe's read end brings within `patience`: the bytes, and whether
// it hung up (every write end closed).
struct PipeOutcome {
    std::string bytes;
    bool hungUp = false;
};
PipeOutcome ReadUntilHangUp(int readEnd, std::chrono::milliseconds patience) {
    PipeOutcome outcome;
    const auto deadline = Clock::now() + patience;
    char buffer[256];
    while (Clock::now() < deadline) {
        pollfd watched{readEnd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(&watched, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) <=
            0) {
            continue;
        }
        const ssize_t got = read(readEnd, buffer, sizeof buffer);
        if (got == 0) {
            outcome.hungUp = true;
            break;
        }
        if (got > 0) {
            outcome.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    return outcome;
}

// A front-end handed a ready descriptor has it under the number its setting
// names; a program started meanwhile without one never has it, so the pipe
// hangs up as soon as the front-end is done, whatever else still runs.
TEST(ReadyDescriptor, OnlyTheFrontEndItIsHandedToKeepsItOpen) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    ProcessOptions handed;
    handed.readyDescriptor = writeEnd.get();
    const StartedProcess frontEnd =
        StartProcess({"/bin/bash", "-c", "printf said >&\"$ORVANE_READY_FD\""}, handed);
    const StartedProcess other = StartProcess({"/bin/sleep", std::to_string(kPatience.count())});
    writeEnd.Reset();
    const PipeOutcome outcome = ReadUntilHangUp(readEnd.get(), kPromptEnd);
    if (other.pid > 0) {
        kill(other.pid, SIGKILL);
    }
    test::FinishChild(other.pid, kPromptEnd);
    const std::optional<int> frontEndExit = test::FinishChild(frontEnd.pid, kPromptEnd);
    ASSERT_GT(frontEnd.pid, 0) << std::strerror(frontEnd.startError);
    ASSERT_GT(other.pid, 0) << std::strerror(other.startError);
    EXPECT_EQ(frontEndExit, 0) << "the front-end could not write to the descriptor its setting named";
    EXPECT_EQ(outcome.bytes, "said");
    EXPECT_TRUE(outcome.hungUp)
        << "the pipe did not hang up within 10 s: a program not handed it keeps it open";
}

// A front-end takes only a pipe its setting names, keeps it from its own
// children (close-on-exec) and removes the setting; a stray setting never
// takes a standard stream or a file of its own.
TEST(ReadyDescriptor, AFrontEndTakesOnlyAPipeNamedToItAndKeepsItFromItsOwnChildren) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0); // as a started front-end has it: open across exec
    const FileDescriptor readEnd(ends[0]);
    const FileDescriptor writeEnd(ends[1]);
    const TempDir dir;
    WriteFileBytes(dir / "a file", "text");
    const FileDescriptor file(open((dir / "a file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    const std::string pipeNumber = std::to_string(writeEnd.get());
    struct Case {
        std::string setting;
        bool taken;
    };
    const Case cases[] = {
        {pipeNumber, true},
        {std::to_string(STDOUT_FILENO), false},
        {std::to_string(file.get()), false},
        {"-" + pipeNumber, false},
        {pipeNumber + "x", false},
        {" " + pipeNumber, false},
        {"", false},
        {"999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ORVANE_READY_FD=\"" + c.setting + "\"");
        const test::ScopedEnv setting(kReadyDescriptorSetting, c.setting);
        FileDescriptor taken = TakeReadyDescriptor();
        EXPECT_EQ(std::getenv(kReadyDescriptorSetting), nullptr) << "its own children would see the setting";
        if (c.taken) {
            EXPECT_EQ(taken.get(), writeEnd.get());
            EXPECT_NE(fcntl(writeEnd.get(), F_GETFD) & FD_CLOEXEC, 0) << "its own children would keep it";
            taken.Release(); // writeEnd closes it
        } else {
            EXPECT_FALSE(taken.valid()) << "took descriptor " << taken.get();
        }
    }
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1) << "the standard output was closed";
    EXPECT_NE(fcntl(file.get(), F_GETFD), -1) << "the file was closed";
}

TEST(JobDocumentNames, TheExtensionFollowsTheContentType) {
    struct Case {
        const char* contentType;
        const char* name;
    };
    const Case cases[] = {
        {"application/pdf", "5-lumioui.pdf"},
        {"application/postscript", "5-lumioui.ps"},
        {"application/vnd.cups-postscript", "5-lumioui.ps"},
        {"text/plain", "5-lumioui.job"},
        {"", "5-lumioui.job"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JobDataName("5", "lumioui", c.contentType), c.name) << c.contentType;
    }
}

// What a copy is to the agent by what CUPS said of its job (IPP job states
// 3 pending to 9 completed) and the uuid the copy recorded.
TEST(CupsJobVerdicts, OnlyTheSameJobCompletedOpensAndOnlyTheSameJobEndedUnprintedIsRemoved) {
    constexpr const char* kRecorded = "urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    using Kind = CupsJobAnswer::Kind;
    struct Case {
        const char* what;
        Kind kind;
        int state;
        const char* uuid;
        const char* recorded;
        CupsJobVerdict verdict;
    };
    const Case cases[] = {
        {"completed", Kind::Known, 9, kRecorded, kRecorded, CupsJobVerdict::Finished},
        {"pending", Kind::Known, 3, kRecorded, kRecorded, CupsJobVerdict::Unfinished},
        {"held", Kind::Known, 4, kRecorded, kRecorded, CupsJobVerdict::Unfinished},
        {"processing", Kind::Known, 5, kRecorded, kRecorded, CupsJobVerdict::Unfinished},
        {"stopped", Kind::Known, 6, kRecorded, kRecorded, CupsJobVerdict::NotPrinted},
        {"canceled", Kind::Known, 7, kRecorded, kRecorded, CupsJobVerdict::NotPrinted},
        {"aborted", Kind::Known, 8, kRecorded, kRecorded, CupsJobVerdict::NotPrinted},
        {"an unknown state", Kind::Known, 42, kRecorded, kRecorded, CupsJobVerdict::Unverified},
        {"another job of that number, stopped", Kind::Known, 6, "urn:uuid:other", kRecorded,
         CupsJobVerdict::Unverified},
        {"a job without a uuid, stopped", Kind::Known, 6, "", kRecorded, CupsJobVerdict::Unverified},
        {"a copy that recorded no uuid, stopped", Kind::Known, 6, "", "", CupsJobVerdict::Unverified},
        {"a job CUPS no longer knows", Kind::NotKnown, 0, "", kRecorded, CupsJobVerdict::Unverified},
        {"no answer", Kind::NoAnswer, 0, "", kRecorded, CupsJobVerdict::Unverified},
    };
    for (const Case& c : cases) {
        CupsJobAnswer answer;
        answer.kind = c.kind;
        answer.state = c.state;
        answer.uuid = c.uuid;
        EXPECT_EQ(JudgeCupsJob(answer, c.recorded), c.verdict) << c.what;
    }
}

} // namespace
} // namespace orvane
