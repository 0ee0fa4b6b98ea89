// Printing from any program, end to end: a cupsd of the test's own with the
// project's queues, jobs printed with lp by real users of the machine (the
// user "nobody" and two users the test makes), the backend CUPS runs, and
// the session agent starting the front-ends. Needs root (cupsd and the
// backend run as root, users are made).

#include "cloudclient/settings_store.h"
#include "platform/process_runner.h"
#include "printing/spooled_jobs.h"
#include "tests/printing/front_end_start_order.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/front_end_recorder.h"
#include "tests/support/notification_session.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FrontEndRun;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WaitUntil;

constexpr std::chrono::seconds kPatience{90};
constexpr const char* kUser = "nobody";
// Any CUPS client call of the test ends within this (timeout(1)'s status
// 124 then), so that a client stuck on the server fails the test plainly.
constexpr const char* kClientPatience = "60";
const std::string kTools = std::string(orvane::test::kSourceDir) + "/tools";
const std::string kInstall = orvane::test::kInstallDir;
// One page without page comments that Ghostscript takes half a second of
// its own time to draw; a PDF's pages come out of the queue's conversion
// with comments, counted at once.
constexpr const char* kSlowPage =
    "%!PS\n/begun usertime def\n{ usertime begun sub 500 gt { exit } if } loop\nshowpage\n";
constexpr int kJobsInOrder = 10;
// What the real NorvikUI writes (with ORVANE_DEBUG=1) as its window's
// documents list gains a row: the row's number, then its line.
constexpr const char* kListedLine = "NorvikUI: the window lists document ";
// How long a front-end the agent started may take to end on SIGTERM.
constexpr std::chrono::seconds kFrontEndEnd{10};
constexpr mode_t kPrivateFolderMode = 0700;
// Jobs printed to each queue while two agents of the user run, and what the
// second one ends with.
constexpr std::size_t kJobsOfEach = 5;
constexpr int kAnotherAgentsExitCode = 4;
// The pages of the job a filter cuts short, and what the agent says of it.
constexpr int kPagesOfCutJob = 10;
constexpr const char* kNotDelivered = "Print job not delivered";
// How long a second notification would take to show, were there one.
constexpr std::chrono::seconds kNoSecondNotice{3};
const std::string kSystemPstops = "/usr/lib/cups/filter/pstops";

ProcessOutcome RunCommand(const std::vector<std::string>& argv) {
    std::vector<std::string> bounded = {"/usr/bin/timeout", kClientPatience};
    bounded.insert(bounded.end(), argv.begin(), argv.end());
    return RunProcessAndWait(bounded, {StreamMode::Null, StreamMode::Capture, StreamMode::Capture});
}

// `argv` run as the user `uid`, in a session of its own: a login CUPS
// refuses can then never ask for a password on the test's terminal.
ProcessOutcome RunAsUser(uid_t uid, gid_t gid, const std::vector<std::string>& argv) {
    std::vector<std::string> asUser = {"/usr/bin/setsid",
                                       "--wait",
                                       "/usr/bin/setpriv",
                                       "--reuid=" + std::to_string(uid),
                                       "--regid=" + std::to_string(gid),
                                       "--clear-groups"};
    asUser.insert(asUser.end(), argv.begin(), argv.end());
    return RunCommand(asUser);
}

// A real local account of the test's own, gone again with the test; with
// `uid`, the account is given that uid (one a deleted account had).
class LocalUser {
public:
    explicit LocalUser(const std::string& tag, std::optional<uid_t> uid = std::nullopt)
        : name_("orvtest" + std::to_string(getpid()) + tag) {
        std::vector<std::string> useradd = {"/usr/sbin/useradd", "--system", "--user-group",
                                            "--no-create-home",  "--shell",  "/usr/sbin/nologin"};
        if (uid) {
            useradd.insert(useradd.end(), {"--uid", std::to_string(*uid)});
        }
        useradd.push_back(name_);
        const ProcessOutcome made = RunCommand(useradd);
        EXPECT_EQ(made.exitCode, 0) << "useradd " << name_ << ": " << made.captured;
        const passwd* account = getpwnam(name_.c_str());
        if (account) {
            uid_ = account->pw_uid;
            gid_ = account->pw_gid;
        }
    }
    ~LocalUser() { RunCommand({"/usr/sbin/userdel", name_}); }
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;

    bool made() const { return uid_ != 0; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// The titles of the complete jobs waiting in a user's spool folder, as the
// session agent lists them.
std::vector<std::string> TitlesWaitingIn(const std::string& folder) {
    std::vector<std::string> titles;
    for (const SpooledJob& job : ListSpooledJobs(folder)) {
        titles.push_back(job.title);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> EverythingBelow(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        entries.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The processes `parent` started that still run, from any of its threads.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ignored)) {
        std::istringstream list(ReadFileBytes(task.path() / "children"));
        for (pid_t child = 0; list >> child;) {
            children.push_back(child);
        }
    }
    return children;
}

std::string ProgramNameOf(pid_t pid) {
    std::string name = ReadFileBytes("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

// The front-end windows `agent` started that still run.
std::vector<pid_t> FrontEndWindowsOf(pid_t agent) {
    std::vector<pid_t> windows = ChildrenOf(agent);
    std::erase_if(windows, [](pid_t child) {
        const std::string name = ProgramNameOf(child);
        return name != "norvikui" && name != "lumioui";
    });
    return windows;
}

// The ready descriptor the agent named to the front-end `pid` when it
// started it (the environment it started with); -1 when it named none.
int ReadyDescriptorNamedTo(pid_t pid) {
    const std::string setting = std::string(kReadyDescriptorSetting) + "=";
    const std::string environment = ReadFileBytes("/proc/" + std::to_string(pid) + "/environ");
    std::size_t start = 0;
    for (std::size_t end = environment.find('\0'); end != std::string::npos;
         start = end + 1, end = environment.find('\0', start)) {
        const std::string entry = environment.substr(start, end - start);
        if (entry.starts_with(setting)) {
            return std::stoi(entry.substr(setting.size()));
        }
    }
    return -1;
}

// Whether `frontEnd` still holds its ready descriptor `ready` open: the
// descriptor is a pipe whose other end the agent holds too.
bool StillHoldsReadyPipe(pid_t agent, pid_t frontEnd, int ready) {
    std::error_code ignored;
    const std::string proc = "/proc/" + std::to_string(frontEnd) + "/fd/" + std::to_string(ready);
    const std::string pipe = fs::read_symlink(proc, ignored).string();
    if (!pipe.starts_with("pipe:")) {
        return false;
    }
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(agent) + "/fd", ignored)) {
        if (fs::read_symlink(entry.path(), ignored).string() == pipe) {
            return true;
        }
    }
    return false;
}

// Starts argv[0] like test::SpawnChild, its standard error appended to
// `logPath`; -1 when it cannot be started.
pid_t SpawnWithErrorsTo(const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<char*> pointers;
    for (const auto& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The rows NorvikUI's window listed, as its trace in `log` tells them:
// "N: line", in the order they were listed.
std::vector<std::string> ListedRows(const std::string& log) {
    std::vector<std::string> rows;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kListedLine)) {
            rows.push_back(line.substr(std::string(kListedLine).size()));
        }
    }
    return rows;
}

class CupsPrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVANE_REQUIRE(geteuid() == 0, "a cupsd of its own and its backend need root");
        const passwd* user = getpwnam(kUser);
        ORVANE_REQUIRE(user != nullptr, "no user " << kUser);
        uid = user->pw_uid;
        gid = user->pw_gid;
        // The printing user reaches its documents and its spool folder below.
        chmod(dir.path().c_str(), 0755);
        userFolder = spoolRoot + "/" + std::to_string(uid);
        std::vector<std::string> start = {kTools + "/private-cupsd", "start", cupsFolder,
                                          kInstall + "/backend/orvane"};
        for (const std::string& filter : missingFilters) {
            start.insert(start.end(), {"--without-filter", filter});
        }
        for (const std::string& filter : replacedFilters) {
            start.insert(start.end(), {"--filter-instead", filter});
        }
        start.push_back("ORVANE_SPOOL_ROOT=" + spoolRoot);
        const ProcessOutcome started = RunCommand(start);
        ASSERT_EQ(started.exitCode, 0) << started.captured;
        cupsServer = std::make_unique<ScopedEnv>("CUPS_SERVER", cupsFolder + "/cups.sock");
        const ProcessOutcome queues = RunCommand({kInstall + "/orvane-printers", "add"});
        ASSERT_EQ(queues.exitCode, 0) << queues.captured;
        MakeDocuments();
    }

    void TearDown() override {
        if (agent > 0) {
            EndFrontEndWindows();
            kill(agent, SIGTERM);
            test::FinishChild(agent, std::chrono::seconds(10));
        }
        RunCommand({kTools + "/private-cupsd", "stop", cupsFolder});
    }

    void MakeDocuments() {
        fs::create_directories(documents);
        chmod(documents.c_str(), 0755);
        fs::copy_file(std::string(orvane::test::kSourceDir) + "/demo/sample_letter.ps", postScript);
        ASSERT_EQ(RunCommand({"/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                              "-sOutputFile=" + pdf, postScript})
                      .exitCode,
                  0);
        chmod(postScript.c_str(), 0644);
        chmod(pdf.c_str(), 0644);
    }

    // lp run by the user, as any program of the user's would print.
    ProcessOutcome PrintAsUser(const std::string& queue, const std::string& document,
                               const std::string& title) {
        return RunAsUser(uid, gid, {"/usr/bin/lp", "-d", queue, "-t", title, document});
    }

    // The user's session agent, with recorders in the front-ends' places.
    void StartAgentWithRecorders() { StartAgentWithRecordersAs(uid, gid, ""); }

    // The same for the user `agentUid`, its standard error appended to
    // `errorLog` unless that is empty.
    void StartAgentWithRecordersAs(uid_t agentUid, gid_t agentGid, const std::string& errorLog) {
        for (const std::string program : {"lumioui", "norvikui"}) {
            test::WriteFrontEndRecorder(dir / program, Records(program));
            fs::create_directories(Records(program));
            chown(Records(program).c_str(), agentUid, agentGid);
        }
        ScopedEnv root("ORVANE_SPOOL_ROOT", spoolRoot);
        ScopedEnv lumioui("ORVANE_LUMIOUI_PROGRAM", dir / "lumioui");
        ScopedEnv norvikui("ORVANE_NORVIKUI_PROGRAM", dir / "norvikui");
        const std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(agentUid),
                                                  "--regid=" + std::to_string(agentGid), "--clear-groups",
                                                  kInstall + "/orvane-print-agent"};
        agent = errorLog.empty() ? test::SpawnChild(command) : SpawnWithErrorsTo(command, errorLog);
        ASSERT_GT(agent, 0);
    }

    std::string Records(const std::string& program) const { return dir / (program + " runs"); }

    // A folder of the printing user's own, as the session gives it.
    std::string UsersOwnFolder(const std::string& name) const {
        const std::string folder = dir / name;
        fs::create_directories(folder);
        chown(folder.c_str(), uid, gid);
        chmod(folder.c_str(), kPrivateFolderMode);
        return folder;
    }

    // The user's session agent with the real NorvikUI, on Qt's offscreen
    // platform, with its settings and the session's objects in folders of
    // the test's own; the agent's and NorvikUI's standard error go to
    // `errorLog`, NorvikUI's debug trace with it.
    void StartAgentWithRealNorvikUI(const std::string& errorLog) {
        ScopedEnv root("ORVANE_SPOOL_ROOT", spoolRoot);
        ScopedEnv norvikui("ORVANE_NORVIKUI_PROGRAM", kInstall + "/norvikui");
        ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        ScopedEnv debug("ORVANE_DEBUG", "1");
        ScopedEnv home("HOME", UsersOwnFolder("home"));
        ScopedEnv norvikHome("NORVIK_HOME", UsersOwnFolder("norvik home") + "/");
        ScopedEnv runtime("XDG_RUNTIME_DIR", UsersOwnFolder("runtime"));
        ScopedEnv temp("TMPDIR", UsersOwnFolder("tmp"));
        // Notifications and the accessibility bus go nowhere, never to the
        // desktop of whoever runs the tests.
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus");
        agent = SpawnWithErrorsTo({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                   "--regid=" + std::to_string(gid), "--clear-groups",
                                   kInstall + "/orvane-print-agent"},
                                  errorLog);
        ASSERT_GT(agent, 0);
    }

    // The windows the agent opened end as they would with the session, so
    // that none outlives the test (the agent reaps them).
    void EndFrontEndWindows() {
        for (const pid_t window : FrontEndWindowsOf(agent)) {
            kill(window, SIGTERM);
        }
        if (!WaitUntil([&] { return FrontEndWindowsOf(agent).empty(); }, kFrontEndEnd)) {
            ADD_FAILURE() << "a front-end window did not end within 10 s of SIGTERM";
            for (const pid_t window : FrontEndWindowsOf(agent)) {
                kill(window, SIGKILL);
            }
        }
    }

    std::vector<FrontEndRun> Runs(const std::string& program, std::size_t count) const {
        return test::WaitForFrontEndRuns(Records(program), count, kPatience);
    }

    // The jobs written whole: a job the backend is still writing has its
    // pieces under hidden ".partial-" names, its info file among them.
    std::size_t JobsWaiting() const {
        const auto entries = EverythingBelow(userFolder);
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(), [](const std::string& name) {
                return name.ends_with(".info") && !name.starts_with(".");
            }));
    }

    std::string CupsLog() const { return ReadFileBytes(cupsFolder + "/log/error_log"); }

    std::vector<std::string> missingFilters;  // filters the server lacks
    std::vector<std::string> replacedFilters; // NAME=PROGRAM: the test's own filters in CUPS's places
    TempDir dir;
    std::string cupsFolder = dir / "cups";
    std::string spoolRoot = dir / "spool";
    std::string documents = dir / "documents";
    std::string postScript = documents + "/letter \"Q4\" 100% é.ps";
    std::string pdf = documents + "/letter.pdf";
    std::unique_ptr<ScopedEnv> cupsServer;
    std::string userFolder;
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t agent = -1;
};

TEST_F(CupsPrintingTest, PdfAndPostScriptWaitForTheAgentThenStartEachFrontEnd) {
    const std::string lpstat = RunCommand({"/usr/bin/lpstat", "-v"}).captured;
    EXPECT_NE(lpstat.find("device for Orvane: orvane:/lumioui"), std::string::npos) << lpstat;
    EXPECT_NE(lpstat.find("device for Norvik: orvane:/norvikui"), std::string::npos) << lpstat;

    for (const auto& [queue, document] : std::vector<std::pair<std::string, std::string>>{
             {"Orvane", pdf}, {"Orvane", postScript}, {"Norvik", pdf}, {"Norvik", postScript}}) {
        const ProcessOutcome printed =
            PrintAsUser(queue, document, queue + " " + fs::path(document).filename().string());
        ASSERT_EQ(printed.exitCode, 0) << printed.captured;
    }
    // The backend's names are made through temporary files of its own: the
    // folder is looked at once only the jobs' files are left.
    ASSERT_TRUE(
        WaitUntil([&] { return JobsWaiting() == 4 && EverythingBelow(spoolRoot).size() == 9u; }, kPatience))
        << "the four jobs did not reach the user's folder: " << CupsLog();

    // No agent runs yet: the jobs wait, the user's own and for the user only.
    struct stat info {};
    ASSERT_EQ(stat(userFolder.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    for (const auto& name : EverythingBelow(userFolder)) {
        ASSERT_EQ(stat((userFolder + "/" + name).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, uid) << name;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
    EXPECT_EQ(EverythingBelow(spoolRoot).size(), 9u) << "the user's folder and four jobs of two files";

    StartAgentWithRecorders();
    const auto lumioui = Runs("lumioui", 2);
    const auto norvikui = Runs("norvikui", 2);
    ASSERT_EQ(lumioui.size(), 2u) << "LumioUI was not started for both jobs within 90 s";
    ASSERT_EQ(norvikui.size(), 2u) << "NorvikUI was not started for both jobs within 90 s";
    std::vector<std::string> lumiouiDocuments;
    for (const auto& run : lumioui) {
        ASSERT_EQ(run.arguments.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(run.arguments.begin(), run.arguments.begin() + 3),
                  (std::vector<std::string>{"-fromspooler", "-pages", "2"}));
        EXPECT_TRUE(run.documentExisted);
        lumiouiDocuments.push_back(fs::path(run.arguments[3]).extension());
        EXPECT_EQ(fs::path(run.arguments[3]).parent_path(), userFolder);
    }
    std::sort(lumiouiDocuments.begin(), lumiouiDocuments.end());
    EXPECT_EQ(lumiouiDocuments, (std::vector<std::string>{".pdf", ".ps"})) << "LumioUI gets what was printed";
    std::vector<std::string> titles;
    for (const auto& run : norvikui) {
        ASSERT_EQ(run.arguments.size(), 5u);
        EXPECT_EQ(run.arguments[2], "2");
        EXPECT_EQ(fs::path(run.arguments[3]).extension(), ".ps") << "NorvikUI always gets PostScript";
        EXPECT_TRUE(run.documentExisted);
        titles.push_back(run.arguments[4]);
        if (run.arguments[4] == "Norvik letter.pdf") {
            // The queue turns a PDF into PostScript with Poppler's pdftops
            // (its procset is named xpdf), not with Ghostscript's slower
            // ps2write, which names itself as the creator.
            const std::string document = ReadFileBytes(run.arguments[3]);
            EXPECT_NE(document.find("%%BeginResource: procset xpdf"), std::string::npos)
                << document.substr(0, 600);
            EXPECT_EQ(document.find("%%Creator: GPL Ghostscript"), std::string::npos)
                << document.substr(0, 600);
        }
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Norvik letter \"Q4\" 100% é.ps", "Norvik letter.pdf"}));
}

TEST_F(CupsPrintingTest, HostileTitlesAndUserNamesNeverLeaveTheirSpoolFolder) {
    StartAgentWithRecorders();
    const std::vector<std::string> titles = {"../../../../etc/passwd", "/", "a \"quoted\" 'title'",
                                             std::string(250, 'x') + "/../y"};
    for (const auto& title : titles) {
        ASSERT_EQ(PrintAsUser("Norvik", postScript, title).exitCode, 0) << title;
    }
    // Printed in the name of users that are paths, quoted or unknown: CUPS
    // authenticates whoever prints to these queues, and none of these is
    // who is asking.
    const std::vector<std::string> users = {"../" + std::string(kUser), "/", "\"nobody\"", "no such user",
                                            std::string(300, 'u')};
    for (const auto& user : users) {
        const ProcessOutcome refused = RunCommand({"/usr/bin/setsid", "--wait", "/usr/bin/lp", "-U", user,
                                                   "-d", "Orvane", "-t", "for " + user, postScript});
        EXPECT_NE(refused.exitCode, 0) << user << ": " << refused.captured;
        EXPECT_NE(refused.captured.find("Unauthorized"), std::string::npos)
            << user << ": " << refused.captured;
    }
    // A job of the user's own to the same queue, after them: once it has
    // arrived, any of theirs that had been taken would have arrived before.
    ASSERT_EQ(PrintAsUser("Orvane", postScript, "after the others").exitCode, 0);
    const auto runs = Runs("norvikui", titles.size());
    ASSERT_EQ(runs.size(), titles.size()) << "not every job reached NorvikUI within 90 s";
    std::vector<std::string> arrived;
    for (const auto& run : runs) {
        arrived.push_back(run.arguments.back());
    }
    std::vector<std::string> expected = titles;
    std::sort(arrived.begin(), arrived.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(arrived, expected) << "each title arrives as it was printed";

    const auto lumioui = Runs("lumioui", 1);
    ASSERT_EQ(lumioui.size(), 1u) << "the user's own job did not reach LumioUI within 90 s";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o", "Orvane"}).captured.empty();
        },
        kPatience))
        << "the Orvane queue did not drain within 90 s";
    const auto lumiouiNow = test::WaitForFrontEndRuns(Records("lumioui"), 2, std::chrono::milliseconds(0));
    ASSERT_EQ(lumiouiNow.size(), 1u) << "only the user's own job reached LumioUI";
    EXPECT_EQ(lumiouiNow[0].arguments.back().find(userFolder), 0u);
    for (const auto& entry : EverythingBelow(spoolRoot)) {
        EXPECT_TRUE(entry == std::to_string(uid) || entry.starts_with(std::to_string(uid) + "/")) << entry;
    }
    EXPECT_GE(CountOf(CupsLog(), "Returning HTTP Unauthorized for Create-Job"), users.size())
        << "CUPS's log says why each was refused";
}

TEST_F(CupsPrintingTest, NoLocalUserPrintsInAnotherUsersName) {
    const LocalUser first("a");
    const LocalUser second("b");
    ASSERT_TRUE(first.made() && second.made()) << "the test's users could not be made";
    struct Trial {
        const char* what;
        const LocalUser& by;
        std::string claimed;
        std::string queue;
    };
    const Trial trials[] = {
        {"the first user as the second, to Orvane", first, second.name(), "Orvane"},
        {"the first user as the second, to Norvik", first, second.name(), "Norvik"},
        {"the second user as the first", second, first.name(), "Orvane"},
        {"a user as root", first, "root", "Orvane"},
        {"a user as nobody", second, kUser, "Norvik"},
    };
    for (const auto& trial : trials) {
        const ProcessOutcome printed =
            RunAsUser(trial.by.uid(), trial.by.gid(),
                      {"/usr/bin/lp", "-U", trial.claimed, "-d", trial.queue, "-t", "forged", postScript});
        EXPECT_NE(printed.exitCode, 0) << trial.what << ": " << printed.captured;
        EXPECT_NE(printed.captured.find("Unauthorized"), std::string::npos)
            << trial.what << ": " << printed.captured;
    }
    // Each prints in the own name, to the queue the forgeries went to last.
    ASSERT_EQ(
        RunAsUser(first.uid(), first.gid(), {"/usr/bin/lp", "-d", "Orvane", "-t", "first's own", postScript})
            .exitCode,
        0);
    ASSERT_EQ(RunAsUser(second.uid(), second.gid(),
                        {"/usr/bin/lp", "-d", "Norvik", "-t", "second's own", postScript})
                  .exitCode,
              0);
    const std::string firstFolder = spoolRoot + "/" + std::to_string(first.uid());
    const std::string secondFolder = spoolRoot + "/" + std::to_string(second.uid());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !TitlesWaitingIn(firstFolder).empty() && !TitlesWaitingIn(secondFolder).empty() &&
                   RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty();
        },
        kPatience))
        << "the users' own jobs did not arrive within 90 s: " << CupsLog();
    EXPECT_EQ(TitlesWaitingIn(firstFolder), std::vector<std::string>{"first's own"});
    EXPECT_EQ(TitlesWaitingIn(secondFolder), std::vector<std::string>{"second's own"});
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(spoolRoot)) {
        folders.push_back(entry.path().filename());
    }
    std::sort(folders.begin(), folders.end());
    std::vector<std::string> expectedFolders = {std::to_string(first.uid()), std::to_string(second.uid())};
    std::sort(expectedFolders.begin(), expectedFolders.end());
    EXPECT_EQ(folders, expectedFolders) << "no job reached root's or nobody's folder";
    EXPECT_GE(CountOf(CupsLog(), "Returning HTTP Unauthorized for Create-Job"), std::size(trials))
        << "CUPS's log says why each was refused";
}

// A uid handed to a new account after the printing account was deleted
// finds that account's waiting job in its folder: the job names the account
// that printed it, and the new account's agent removes it unopened, while
// the new account's own job opens.
TEST_F(CupsPrintingTest, AJobOfADeletedAccountIsNotOpenedForTheNewAccountGivenItsUid) {
    std::optional<LocalUser> deleted(std::in_place, "d");
    ASSERT_TRUE(deleted->made()) << "the test's user could not be made";
    const uid_t sharedUid = deleted->uid();
    const std::string folder = spoolRoot + "/" + std::to_string(sharedUid);
    ASSERT_EQ(RunAsUser(sharedUid, deleted->gid(),
                        {"/usr/bin/lp", "-d", "Norvik", "-t", "the old account's", postScript})
                  .exitCode,
              0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return TitlesWaitingIn(folder) == std::vector<std::string>{"the old account's"} &&
                   RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty();
        },
        kPatience))
        << "the old account's job did not arrive within 90 s: " << CupsLog();
    EXPECT_NE(ReadFileBytes(folder + "/1-norvikui.info").find("\nuser=" + deleted->name() + "\n"),
              std::string::npos)
        << "the info file does not name the account that printed the job";
    deleted.reset();

    const LocalUser successor("s", sharedUid);
    ASSERT_TRUE(successor.made() && successor.uid() == sharedUid)
        << "no account could be given the deleted one's uid";
    ASSERT_EQ(RunAsUser(sharedUid, successor.gid(),
                        {"/usr/bin/lp", "-d", "Norvik", "-t", "the new account's", postScript})
                  .exitCode,
              0);
    ASSERT_TRUE(WaitUntil([&] { return TitlesWaitingIn(folder).size() == 2; }, kPatience))
        << "the new account's job did not arrive within 90 s: " << CupsLog();
    const std::string errorLog = dir / "agent errors.log";
    StartAgentWithRecordersAs(sharedUid, successor.gid(), errorLog);
    const auto runs = Runs("norvikui", 1);
    ASSERT_EQ(runs.size(), 1u) << "the new account's job did not open within 90 s";
    EXPECT_EQ(runs[0].arguments.back(), "the new account's");
    ASSERT_TRUE(WaitUntil(
        [&] { return EverythingBelow(folder) == std::vector<std::string>{"2-norvikui.ps"}; }, kPatience))
        << "the old account's job was not removed within 90 s: " << ReadFileBytes(errorLog);
    EXPECT_EQ(test::WaitForFrontEndRuns(Records("norvikui"), 2, std::chrono::milliseconds(0)).size(), 1u)
        << "the old account's job opened";
    EXPECT_NE(ReadFileBytes(errorLog).find("job 1: printed by another account; removed without being opened"),
              std::string::npos)
        << ReadFileBytes(errorLog);
}

// Two agents of one user (two graphical sessions of the user) started
// before the user's first job: once jobs are printed, one opens each of
// them once, and the other says so and ends.
TEST_F(CupsPrintingTest, OfTwoAgentsOfOneUserOneOpensEachPrintedJobOnceAndTheOtherEnds) {
    const std::string errorLog = dir / "agents' errors.log";
    std::vector<pid_t> agents;
    for (int started = 0; started < 2; ++started) {
        StartAgentWithRecordersAs(uid, gid, errorLog);
        agents.push_back(agent);
    }
    for (std::size_t job = 1; job <= kJobsOfEach; ++job) {
        for (const std::string queue : {"Orvane", "Norvik"}) {
            ASSERT_EQ(PrintAsUser(queue, postScript, "twice started " + std::to_string(job)).exitCode, 0);
        }
    }
    std::optional<int> secondsExit;
    const bool oneEnded = WaitUntil(
        [&] {
            for (pid_t& started : agents) {
                if (const std::optional<int> status =
                        test::WaitForChild(started, std::chrono::milliseconds(0))) {
                    secondsExit = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
                    started = -1;
                    return true;
                }
            }
            return false;
        },
        kPatience);
    // The one that runs on is ended by TearDown.
    agent = agents[0] > 0 ? agents[0] : agents[1];
    ASSERT_TRUE(oneEnded) << "neither agent ended within 90 s: " << ReadFileBytes(errorLog);
    EXPECT_EQ(secondsExit, kAnotherAgentsExitCode);
    EXPECT_EQ(CountOf(ReadFileBytes(errorLog), "another print agent of this user runs already"), 1u)
        << ReadFileBytes(errorLog);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty() && JobsWaiting() == 0 &&
                   test::WaitForFrontEndRuns(Records("lumioui"), kJobsOfEach, std::chrono::milliseconds(0))
                           .size() >= kJobsOfEach &&
                   test::WaitForFrontEndRuns(Records("norvikui"), kJobsOfEach, std::chrono::milliseconds(0))
                           .size() >= kJobsOfEach;
        },
        kPatience))
        << "the jobs were not through CUPS and the agent within 90 s";
    EXPECT_EQ(
        test::WaitForFrontEndRuns(Records("lumioui"), kJobsOfEach + 1, std::chrono::milliseconds(0)).size(),
        kJobsOfEach)
        << "LumioUI was started once per job";
    const auto norvikui =
        test::WaitForFrontEndRuns(Records("norvikui"), kJobsOfEach + 1, std::chrono::milliseconds(0));
    ASSERT_EQ(norvikui.size(), kJobsOfEach) << "NorvikUI was started once per job";
    std::vector<std::string> titles;
    for (const auto& run : norvikui) {
        titles.push_back(run.arguments.back());
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::unique(titles.begin(), titles.end()), titles.end()) << "a job was started twice";
}

TEST_F(CupsPrintingTest, ABurstOfTwentyJobsToEachPrinterAllArrive) {
    StartAgentWithRecorders();
    for (int job = 1; job <= 20; ++job) {
        for (const std::string queue : {"Orvane", "Norvik"}) {
            ASSERT_EQ(PrintAsUser(queue, postScript, "burst " + std::to_string(job)).exitCode, 0);
        }
    }
    // Every job has left CUPS and the agent has started all it found: only
    // then can a job started twice show.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty() && JobsWaiting() == 0 &&
                   test::WaitForFrontEndRuns(Records("lumioui"), 20, std::chrono::milliseconds(0)).size() >=
                       20 &&
                   test::WaitForFrontEndRuns(Records("norvikui"), 20, std::chrono::milliseconds(0)).size() >=
                       20;
        },
        kPatience))
        << "the burst was not through CUPS and the agent within 90 s";
    EXPECT_EQ(test::WaitForFrontEndRuns(Records("lumioui"), 21, std::chrono::milliseconds(0)).size(), 20u)
        << "LumioUI was started once per job";
    const auto norvikui = test::WaitForFrontEndRuns(Records("norvikui"), 21, std::chrono::milliseconds(0));
    ASSERT_EQ(norvikui.size(), 20u) << "NorvikUI was started once per job";
    std::vector<std::string> titles;
    for (const auto& run : norvikui) {
        titles.push_back(run.arguments.back());
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::unique(titles.begin(), titles.end()), titles.end()) << "a job was started twice";
}

TEST_F(CupsPrintingTest, ADocumentThatNeverEndsDoesNotHoldBackTheNextJob) {
    // PostScript without page comments that Ghostscript would draw for ever.
    const std::string endless = documents + "/endless.ps";
    test::WriteFileBytes(endless, "%!PS\n{} loop\n");
    chmod(endless.c_str(), 0644);
    StartAgentWithRecorders();
    ASSERT_EQ(PrintAsUser("Orvane", endless, "endless").exitCode, 0);
    ASSERT_TRUE(
        WaitUntil([&] { return JobsWaiting() == 0 && !EverythingBelow(userFolder).empty(); }, kPatience))
        << "the endless job was not taken by the agent within 90 s";
    ASSERT_EQ(PrintAsUser("Orvane", pdf, "next").exitCode, 0);
    const auto runs = test::WaitForFrontEndRuns(Records("lumioui"), 1, std::chrono::seconds(20));
    ASSERT_EQ(runs.size(), 1u) << "the job after the endless one did not open within 20 s";
    EXPECT_EQ(fs::path(runs[0].arguments.back()).extension(), ".pdf") << "the next job opened first";
    EXPECT_EQ(runs[0].arguments[2], "2");
}

// Documents whose pages take long to count alternate with quick ones, so
// that the counts end in another order than the jobs were printed; NorvikUI
// still gets them in printing order (and pages).
TEST_F(CupsPrintingTest, JobsReachNorvikUIInTheOrderTheyWerePrinted) {
    const std::string slow = documents + "/slow.ps";
    test::WriteFileBytes(slow, kSlowPage);
    chmod(slow.c_str(), 0644);
    std::vector<std::string> titles;
    for (int job = 1; job <= kJobsInOrder; ++job) {
        titles.push_back("in order " + std::to_string(job));
        ASSERT_EQ(PrintAsUser("Norvik", job % 2 == 1 ? slow : pdf, titles.back()).exitCode, 0);
    }
    // All of them wait before the agent starts, so that they are counted
    // side by side.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty() && JobsWaiting() == titles.size();
        },
        kPatience))
        << "the ten jobs did not reach the user's folder within 90 s: " << CupsLog();
    StartAgentWithRecorders();
    const auto runs = Runs("norvikui", titles.size());
    ASSERT_EQ(runs.size(), titles.size())
        << "only " << runs.size() << " of 10 jobs reached NorvikUI within 90 s";
    EXPECT_EQ(test::LastArgumentsInStartOrder(Records("norvikui")), titles);
    for (const auto& run : runs) {
        const int job = std::stoi(run.arguments.back().substr(std::string("in order ").size()));
        EXPECT_EQ(run.arguments[2], job % 2 == 1 ? "1" : "2") << run.arguments.back();
    }
}

// The same with the real NorvikUI: one window for the session, whose
// documents list gets the ten jobs in the order they were printed, however
// their counts end and however close together their starts come (each
// waits until the one before has its job in the list).
TEST_F(CupsPrintingTest, TheRealNorvikUIWindowListsTenJobsInTheOrderTheyWerePrinted) {
    const std::string slow = documents + "/slow.ps";
    test::WriteFileBytes(slow, kSlowPage);
    chmod(slow.c_str(), 0644);
    std::vector<std::string> expectedRows;
    for (int job = 1; job <= kJobsInOrder; ++job) {
        const std::string title = "Brief \"Q4\" 100% 'r\xc3\xa9sum\xc3\xa9' " + std::to_string(job);
        ASSERT_EQ(PrintAsUser("Norvik", job % 2 == 1 ? slow : pdf, title).exitCode, 0);
        expectedRows.push_back(std::to_string(job) + ": " + (job % 2 == 1 ? "1" : "2") + "p  | " + title);
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty() &&
                   JobsWaiting() == expectedRows.size();
        },
        kPatience))
        << "the ten jobs did not reach the user's folder within 90 s: " << CupsLog();
    const std::string errorLog = dir / "agent errors.log";
    StartAgentWithRealNorvikUI(errorLog);
    const bool allListed = WaitUntil(
        [&] { return ListedRows(ReadFileBytes(errorLog)).size() >= expectedRows.size(); }, kPatience);
    const std::string log = ReadFileBytes(errorLog);
    ASSERT_TRUE(allListed) << "only " << ListedRows(log).size()
                           << " of 10 jobs were listed by NorvikUI's window within 90 s:\n"
                           << log;
    EXPECT_EQ(ListedRows(log), expectedRows) << log;
    EXPECT_EQ(FrontEndWindowsOf(agent).size(), 1u) << "NorvikUI is one window for the session";
    EXPECT_EQ(log.find("could not hand it over"), std::string::npos) << log;
    // Each start said when its job was listed: none waited out the hold-back.
    EXPECT_EQ(log.find("did not say it took the job in time"), std::string::npos) << log;
}

// The pages a job's document holds, as the front-end will count them: a
// PDF's page tree, PostScript's page comments.
int PagesOf(const SpooledJob& job) {
    if (job.dataPath.ends_with(".pdf")) {
        const ProcessOutcome info = RunCommand({"/usr/bin/pdfinfo", job.dataPath});
        const std::size_t at = info.captured.find("Pages:");
        return at == std::string::npos ? -1 : std::atoi(info.captured.c_str() + at + std::strlen("Pages:"));
    }
    return static_cast<int>(CountOf(ReadFileBytes(job.dataPath), "\n%%Page: "));
}

TEST_F(CupsPrintingTest, BothQueuesTakeThePagesAndCopiesAskedFor) {
    // Made under a plain name: Ghostscript reads a % in its output's name as
    // a page number's place.
    const std::string made = documents + "/ten.pdf";
    const std::string tenPages = documents + "/ten pages \"A\" 100%.pdf";
    ASSERT_EQ(
        RunCommand({"/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                    "-sOutputFile=" + made, "-c",
                    "1 1 10 { /Helvetica findfont 40 scalefont setfont 100 400 moveto 3 string cvs show "
                    "showpage } for"})
            .exitCode,
        0);
    fs::rename(made, tenPages);
    chmod(tenPages.c_str(), 0644);
    struct Case {
        const char* queue;
        std::vector<std::string> options;
        const char* title;
        int pages;
        const char* extension;
    };
    const Case cases[] = {
        {"Orvane", {"-P", "1-2"}, "orvane pages", 2, ".pdf"},
        {"Norvik", {"-P", "1-2"}, "norvik pages", 2, ".ps"},
        {"Orvane", {"-P", "3,5-6", "-n", "2"}, "orvane copies", 6, ".pdf"},
        {"Norvik", {"-P", "10", "-n", "3"}, "norvik copies", 3, ".ps"},
        {"Orvane", {}, "orvane whole", 10, ".pdf"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lp = {"/usr/bin/lp", "-d", c.queue, "-t", c.title};
        lp.insert(lp.end(), c.options.begin(), c.options.end());
        lp.push_back(tenPages);
        const ProcessOutcome printed = RunAsUser(uid, gid, lp);
        ASSERT_EQ(printed.exitCode, 0) << c.title << ": " << printed.captured;
    }
    ASSERT_TRUE(WaitUntil([&] { return JobsWaiting() == std::size(cases); }, kPatience))
        << "the jobs did not arrive within 90 s: " << CupsLog();
    const std::vector<SpooledJob> jobs = ListSpooledJobs(userFolder);
    for (const Case& c : cases) {
        const auto job =
            std::find_if(jobs.begin(), jobs.end(), [&](const SpooledJob& j) { return j.title == c.title; });
        ASSERT_NE(job, jobs.end()) << c.title;
        EXPECT_TRUE(job->dataPath.ends_with(c.extension)) << c.title << ": " << job->dataPath;
        EXPECT_EQ(PagesOf(*job), c.pages) << c.title;
    }
}

// A queue whose policy no longer makes CUPS authenticate who prints (set
// back by hand, or by an upgrade made while CUPS was away) hands nothing to
// anybody's session, and the job's state says what mends it.
TEST_F(CupsPrintingTest, AQueueThatDoesNotVouchForThePrintingUserDeliversNothing) {
    const LocalUser other("p");
    ASSERT_TRUE(other.made()) << "the test's user could not be made";
    ASSERT_EQ(RunCommand({"/usr/sbin/lpadmin", "-p", "Norvik", "-o", "printer-op-policy=default"}).exitCode,
              0);
    // Under that policy CUPS takes a job that names anybody.
    const ProcessOutcome forged = RunAsUser(
        other.uid(), other.gid(), {"/usr/bin/lp", "-U", kUser, "-d", "Norvik", "-t", "forged", postScript});
    ASSERT_EQ(forged.exitCode, 0) << forged.captured;
    const std::string mend = "sudo orvane-printers add";
    ASSERT_TRUE(WaitUntil([&] { return CupsLog().find(mend) != std::string::npos; }, kPatience))
        << "the backend did not refuse the job within 90 s: " << CupsLog();
    EXPECT_NE(CupsLog().find("the queue Norvik has the operation policy \\\"default\\\""), std::string::npos)
        << CupsLog();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty();
        },
        kPatience))
        << "the refused job still waits in CUPS";
    EXPECT_EQ(EverythingBelow(spoolRoot), std::vector<std::string>{}) << "a job reached a session";

    // Mended as the message says, the queue delivers the user's own job.
    ASSERT_EQ(RunCommand({kInstall + "/orvane-printers", "add"}).exitCode, 0);
    ASSERT_EQ(PrintAsUser("Norvik", postScript, "own").exitCode, 0);
    ASSERT_TRUE(
        WaitUntil([&] { return TitlesWaitingIn(userFolder) == std::vector<std::string>{"own"}; }, kPatience))
        << "the user's own job did not arrive within 90 s after the mend: " << CupsLog();
}

TEST_F(CupsPrintingTest, AFullSpoolFolderMakesCupsTryTheJobAgainAndLosesNoOther) {
    // A spool root of 256 KB: a large job does not fit, a small one does.
    fs::create_directories(spoolRoot);
    chmod(spoolRoot.c_str(), 0755);
    ORVANE_REQUIRE(
        RunCommand({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tmpfs", spoolRoot})
                .exitCode == 0,
        "no small file system can be mounted here");
    struct Unmount {
        std::string folder;
        ~Unmount() { RunCommand({"/usr/bin/umount", "-l", folder}); }
    } unmount{spoolRoot};
    // A page with a megabyte of text in it, which the queue's page filter
    // keeps as it is.
    const std::string large = documents + "/large.ps";
    const std::string megabyte(1024 * 1024, 'x');
    test::WriteFileBytes(large, "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n(" + megabyte +
                                    ") pop\nshowpage\n%%EOF\n");
    chmod(large.c_str(), 0644);

    ASSERT_EQ(PrintAsUser("Orvane", large, "large").exitCode, 0);
    ASSERT_TRUE(
        WaitUntil([&] { return CupsLog().find("No space left on device") != std::string::npos; }, kPatience))
        << "the backend did not report the full disk within 90 s: " << CupsLog();
    ASSERT_EQ(PrintAsUser("Orvane", postScript, "small").exitCode, 0);
    ASSERT_TRUE(WaitUntil([&] { return JobsWaiting() == 1; }, kPatience))
        << "the small job did not arrive while the large one waited";
    for (const auto& name : EverythingBelow(userFolder)) {
        EXPECT_FALSE(name.starts_with(".partial")) << "a piece of the large job stayed: " << name;
    }

    // Room again: CUPS tries the large job again and it arrives whole.
    ASSERT_EQ(RunCommand({"/usr/bin/mount", "-o", "remount,size=16m", spoolRoot}).exitCode, 0);
    ASSERT_TRUE(WaitUntil([&] { return JobsWaiting() == 2; }, kPatience))
        << "the large job was not tried again within 90 s: " << CupsLog();
    const std::string arrived = ReadFileBytes(userFolder + "/1-lumioui.ps");
    const std::size_t page = arrived.find("(" + megabyte + ") pop");
    ASSERT_NE(page, std::string::npos) << "the large page did not arrive whole";
    EXPECT_NE(arrived.find("%%EOF", page), std::string::npos) << "the large job was cut off after its page";
}

TEST_F(CupsPrintingTest, APrintedJobOpensTheRealLumioUiSendWindow) {
    // Printed by root, for root's own session agent and LumioUI.
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    TempDir logs;
    test::FaxServiceProcess service(test::FaxServiceOptions{{"--request-log", logs / "requests.jsonl"}});
    test::ScopedApiBase base(service.baseUrl());
    // Signed in as an installer signs in.
    ASSERT_EQ(RunCommand({kInstall + "/lumioui", "/KEY=demo-key-0001"}).exitCode, 0);
    ASSERT_EQ(GetSetting(kSettingsSection, "USERNAME"), "demo-key-0001");
    ScopedEnv root("ORVANE_SPOOL_ROOT", spoolRoot);
    agent = test::SpawnChild({kInstall + "/orvane-print-agent"});
    ASSERT_GT(agent, 0);

    ASSERT_EQ(RunCommand({"/usr/bin/setsid", "--wait", "/usr/bin/lp", "-d", "Orvane", "-t", "to the cloud",
                          postScript})
                  .exitCode,
              0);
    const std::string rootFolder = spoolRoot + "/0";
    const bool converted = WaitUntil(
        [&] {
            return ReadFileBytes(logs / "requests.jsonl").find("\"target\":\"/coverpages") !=
                       std::string::npos &&
                   EverythingBelow(rootFolder).empty();
        },
        kPatience);
    EXPECT_TRUE(converted)
        << "the send window did not ask for the cover pages, or the job stayed, within 90 s: "
        << ReadFileBytes(logs / "requests.jsonl");
    // Its window has the job: LumioUI has closed the ready descriptor the
    // agent handed it.
    const std::vector<pid_t> windows = FrontEndWindowsOf(agent);
    ASSERT_EQ(windows.size(), 1u) << "LumioUI's window is not open";
    const int ready = ReadyDescriptorNamedTo(windows[0]);
    ASSERT_GT(ready, STDERR_FILENO) << "the agent named LumioUI no ready descriptor";
    EXPECT_TRUE(WaitUntil([&] { return !StillHoldsReadyPipe(agent, windows[0], ready); }, kFrontEndEnd))
        << "LumioUI still held its ready descriptor 10 s after its window asked for the cover pages";
    // The agent's LumioUI goes as it would with the session.
    for (const pid_t window : ChildrenOf(agent)) {
        kill(window, SIGTERM);
    }
}

// A machine whose CUPS lacks the filter that makes PostScript for the
// Norvik queue: the filter chain fails and the backend gets no byte.
class CupsWithoutPstopsTest : public CupsPrintingTest {
protected:
    CupsWithoutPstopsTest() { missingFilters = {"pstops"}; }
};

TEST_F(CupsWithoutPstopsTest, AJobThatArrivesEmptyFailsInCupsAndLeavesTheUserANotice) {
    ASSERT_EQ(PrintAsUser("Norvik", postScript, "Referral letter").exitCode, 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o", "Norvik"}).captured.empty();
        },
        kPatience))
        << "the job did not end within 90 s: " << CupsLog();
    const std::string log = CupsLog();
    EXPECT_NE(log.find("[Job 1] the document is empty"), std::string::npos)
        << "the backend's reason: " << log;
    EXPECT_NE(RunCommand({"/usr/bin/lpstat", "-W", "completed", "-o", "Norvik"}).captured.find("Norvik-1"),
              std::string::npos)
        << "the job ended instead of waiting";
    EXPECT_EQ(EverythingBelow(userFolder), std::vector<std::string>{"1-norvikui.undelivered"})
        << "no job opens, the user is told";
    EXPECT_NE(ReadFileBytes(userFolder + "/1-norvikui.undelivered").find("title=Referral letter\n"),
              std::string::npos);
    // The queue goes on with the next job.
    const std::string printer = RunCommand({"/usr/bin/lpstat", "-p", "Norvik"}).captured;
    EXPECT_NE(printer.find("enabled"), std::string::npos) << printer;
    EXPECT_EQ(PrintAsUser("Orvane", pdf, "next").exitCode, 0);
    EXPECT_TRUE(WaitUntil([&] { return JobsWaiting() == 1; }, kPatience))
        << "a PDF job to the other queue did not arrive within 90 s";
}

// A text as a single-quoted word of sh.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The job id lp prints ("request id is Norvik-7 (1 file(s))"), "" when none.
std::string JobIdPrinted(const std::string& lpOutput, const std::string& queue) {
    const std::string before = "request id is " + queue + "-";
    const std::size_t at = lpOutput.find(before);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + before.size();
    return lpOutput.substr(start, lpOutput.find_first_not_of("0123456789", start) - start);
}

// A CUPS whose filter that makes the Norvik queue's PostScript (pstops)
// dies half-way through every job, as a crashing filter does, until the
// test mends it: it passes on the first half of what the real pstops makes
// and fails; once the mending file exists it is the real pstops.
class CupsWithFailingPstopsTest : public CupsPrintingTest {
protected:
    CupsWithFailingPstopsTest() {
        const std::string script = dir / "failing pstops";
        test::WriteFileBytes(script, "#!/bin/sh\n"
                                     "if [ -e " +
                                         ShellQuoted(mended) + " ]; then exec " + kSystemPstops +
                                         " \"$@\"; fi\n"
                                         "whole=\"$(mktemp)\"\n" +
                                         kSystemPstops +
                                         " \"$@\" >\"$whole\"\n"
                                         "head -c \"$(($(wc -c <\"$whole\") / 2))\" \"$whole\"\n"
                                         "rm -f \"$whole\"\n"
                                         "exit 1\n");
        replacedFilters = {"pstops=" + script};
    }

    // A PostScript document of `pages` pages with page comments, each page
    // long enough that half of the job ends in the middle of them.
    std::string MultiPageDocument(int pages) {
        const std::string path = documents + "/pages.ps";
        std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
        for (int page = 1; page <= pages; ++page) {
            text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
                    "\n/Helvetica findfont 40 scalefont setfont 100 400 moveto (" + std::to_string(page) +
                    ") show\n(" + std::string(kPageFilling, 'x') + ") pop\nshowpage\n";
        }
        test::WriteFileBytes(path, text + "%%EOF\n");
        chmod(path.c_str(), 0644);
        return path;
    }

    static constexpr std::size_t kPageFilling = 4000;
    std::string mended = dir / "pstops mended";
};

// A job a filter cut short is never opened: CUPS stops it, the agent
// removes the cut copy and tells the user. Restarted in CUPS once the filter
// works, the job arrives whole and opens once.
TEST_F(CupsWithFailingPstopsTest, ADocumentAFilterCutShortIsNotOpenedAndItsRestartOpensOnceWhole) {
    test::NotificationSession session(false, uid);
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.busAddress());
    StartAgentWithRecordersAs(uid, gid, dir / "agent errors.log");
    const std::string title = "Cut \"Q4\" 100% r\xc3\xa9sum\xc3\xa9";
    const ProcessOutcome printed = PrintAsUser("Norvik", MultiPageDocument(kPagesOfCutJob), title);
    ASSERT_EQ(printed.exitCode, 0) << printed.captured;
    const std::string jobId = JobIdPrinted(printed.captured, "Norvik");
    ASSERT_FALSE(jobId.empty()) << printed.captured;

    const auto told = session.WaitForNotifications(1, kPatience);
    const std::string agentLog = ReadFileBytes(dir / "agent errors.log");
    ASSERT_EQ(told.size(), 1u) << "the user was not told of the cut job within 90 s: " << agentLog
                               << CupsLog();
    EXPECT_EQ(told[0].summary, kNotDelivered);
    EXPECT_EQ(told[0].body, "Your print job \xe2\x80\x9c" + title +
                                "\xe2\x80\x9d to the Norvik printer could not be delivered: CUPS stopped it "
                                "before the whole document was printed. Print it again.");
    EXPECT_NE(CupsLog().find("[Job " + jobId + "] handed to norvikui"), std::string::npos)
        << "the backend did not deliver the cut copy: " << CupsLog();
    EXPECT_TRUE(test::WaitForFrontEndRuns(Records("norvikui"), 1, std::chrono::milliseconds(0)).empty())
        << "the cut document was opened";
    EXPECT_EQ(EverythingBelow(userFolder), std::vector<std::string>{}) << "the cut copy was left";

    // Mended, the job is printed again from its start.
    test::WriteFileBytes(mended, "");
    const ProcessOutcome restarted = RunAsUser(uid, gid, {"/usr/bin/lp", "-i", jobId, "-H", "restart"});
    ASSERT_EQ(restarted.exitCode, 0) << restarted.captured;
    const auto runs = Runs("norvikui", 1);
    ASSERT_EQ(runs.size(), 1u) << "the restarted job did not open within 90 s: "
                               << ReadFileBytes(dir / "agent errors.log") << CupsLog();
    ASSERT_EQ(runs[0].arguments.size(), 5u);
    EXPECT_EQ(runs[0].arguments[2], std::to_string(kPagesOfCutJob));
    EXPECT_EQ(runs[0].arguments[4], title);
    const std::string opened = ReadFileBytes(runs[0].arguments[3]);
    EXPECT_EQ(CountOf(opened, "\n%%Page: "), static_cast<std::size_t>(kPagesOfCutJob))
        << "the opened document is not whole";
    EXPECT_NE(opened.find("%%EOF"), std::string::npos) << "the opened document is cut off at its end";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty() && JobsWaiting() == 0;
        },
        kPatience))
        << "the restarted job did not leave CUPS and the folder within 90 s";
    EXPECT_EQ(test::WaitForFrontEndRuns(Records("norvikui"), 2, std::chrono::milliseconds(0)).size(), 1u)
        << "the job opened twice";
    EXPECT_EQ(session.WaitForNotifications(2, kNoSecondNotice).size(), 1u)
        << "the whole copy was told of too";
}

// The same while no agent runs: the cut copy waits in the user's folder
// until the job is restarted, and the whole copy replaces it as it arrives;
// the agent started later opens the whole copy alone, telling nothing.
TEST_F(CupsWithFailingPstopsTest, ARestartedJobReplacesItsCutCopyThatWaitsForTheAgent) {
    const std::string title = "Replaced \"Q4\" 100% r\xc3\xa9sum\xc3\xa9";
    const ProcessOutcome printed = PrintAsUser("Norvik", MultiPageDocument(kPagesOfCutJob), title);
    ASSERT_EQ(printed.exitCode, 0) << printed.captured;
    const std::string jobId = JobIdPrinted(printed.captured, "Norvik");
    ASSERT_FALSE(jobId.empty()) << printed.captured;
    const std::vector<std::string> cut = {jobId + "-norvikui.info", jobId + "-norvikui.ps"};
    ASSERT_TRUE(WaitUntil(
        [&] {
            return EverythingBelow(userFolder) == cut &&
                   RunCommand({"/usr/bin/lpstat", "-o"}).captured.find("Norvik-" + jobId) !=
                       std::string::npos &&
                   CupsLog().find("Job stopped due to filter errors") != std::string::npos;
        },
        kPatience))
        << "the cut copy did not arrive, or CUPS did not stop the job, within 90 s: " << CupsLog();

    test::WriteFileBytes(mended, "");
    const ProcessOutcome restarted = RunAsUser(uid, gid, {"/usr/bin/lp", "-i", jobId, "-H", "restart"});
    ASSERT_EQ(restarted.exitCode, 0) << restarted.captured;
    const std::vector<std::string> whole = {jobId + "-norvikui-2.info", jobId + "-norvikui-2.ps"};
    ASSERT_TRUE(WaitUntil(
        [&] {
            return EverythingBelow(userFolder) == whole &&
                   RunCommand({"/usr/bin/lpstat", "-o"}).captured.empty();
        },
        kPatience))
        << "the whole copy did not replace the cut one within 90 s: " << CupsLog();

    test::NotificationSession session(false, uid);
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.busAddress());
    StartAgentWithRecorders();
    const auto runs = Runs("norvikui", 1);
    ASSERT_EQ(runs.size(), 1u) << "the whole copy did not open within 90 s";
    EXPECT_EQ(runs[0].arguments[2], std::to_string(kPagesOfCutJob));
    EXPECT_EQ(runs[0].arguments.back(), title);
    const std::string opened = ReadFileBytes(runs[0].arguments[3]);
    EXPECT_EQ(CountOf(opened, "\n%%Page: "), static_cast<std::size_t>(kPagesOfCutJob));
    EXPECT_NE(opened.find("%%EOF"), std::string::npos);
    EXPECT_TRUE(session.WaitForNotifications(1, kNoSecondNotice).empty())
        << "the user was told of a replaced copy";
}

// The agent opens a job CUPS cannot vouch for as it came: CUPS's history
// was purged (it knows no job of that id), or it numbered its jobs anew and
// that id is another job now, which waits. Neither holds the job back.
TEST_F(CupsPrintingTest, AJobCupsNoLongerKnowsOrThatIsAnotherJobNowStillOpens) {
    const ProcessOutcome held =
        RunAsUser(uid, gid, {"/usr/bin/lp", "-H", "hold", "-d", "Norvik", "-t", "held", postScript});
    ASSERT_EQ(held.exitCode, 0) << held.captured;
    const std::string heldId = JobIdPrinted(held.captured, "Norvik");
    ASSERT_FALSE(heldId.empty()) << held.captured;
    const std::string missingId = std::to_string(std::stoi(heldId) + 100);
    // Copies left in the user's folder by a CUPS of before, as its backend
    // wrote them.
    fs::create_directories(userFolder);
    chown(userFolder.c_str(), uid, gid);
    chmod(userFolder.c_str(), kPrivateFolderMode);
    struct Left {
        std::string jobId;
        std::string title;
    };
    const Left left[] = {{heldId, "numbered anew \"x\" 100%"}, {missingId, "purged from CUPS"}};
    for (const Left& copy : left) {
        const std::string base = userFolder + "/" + copy.jobId + "-norvikui";
        test::WriteFileBytes(base + ".ps", ReadFileBytes(postScript));
        test::WriteFileBytes(base + ".info", "program=norvikui\ncontent-type=application/postscript\nuser=" +
                                                 std::string(kUser) + "\ntitle=" + copy.title +
                                                 "\njob-uuid=urn:uuid:0b5e7a6c-1d2e-4f00-8a00-00000000" +
                                                 copy.jobId + "\n");
        for (const std::string& file : {base + ".ps", base + ".info"}) {
            chown(file.c_str(), uid, gid);
            chmod(file.c_str(), 0600);
        }
    }
    const std::string errorLog = dir / "agent errors.log";
    StartAgentWithRecordersAs(uid, gid, errorLog);
    const auto runs = Runs("norvikui", std::size(left));
    ASSERT_EQ(runs.size(), std::size(left))
        << "not both jobs opened within 90 s: " << ReadFileBytes(errorLog);
    std::vector<std::string> titles;
    for (const auto& run : runs) {
        titles.push_back(run.arguments.back());
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"numbered anew \"x\" 100%", "purged from CUPS"}));
    const std::string log = ReadFileBytes(errorLog);
    EXPECT_NE(
        log.find("job " + heldId + ": CUPS's job of that number is another one now; it opens as it came"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("job " + missingId + ": CUPS no longer knows the job; it opens as it came"),
              std::string::npos)
        << log;
}

TEST(CupsQueues, AddingThemWhereCupsDoesNotListTheBackendSaysWhatIsMissing) {
    ORVANE_REQUIRE(geteuid() == 0, "a cupsd of its own needs root");
    TempDir dir;
    const std::string cupsFolder = dir / "cups";
    // A backend that offers no device, as when ours is not in CUPS's folder.
    const ProcessOutcome started = RunCommand({kTools + "/private-cupsd", "start", cupsFolder, "/bin/true"});
    ASSERT_EQ(started.exitCode, 0) << started.captured;
    ScopedEnv cupsServer("CUPS_SERVER", cupsFolder + "/cups.sock");
    const ProcessOutcome added = RunCommand({kInstall + "/orvane-printers", "add"});
    const std::string queues = RunCommand({"/usr/bin/lpstat", "-v"}).captured;
    RunCommand({kTools + "/private-cupsd", "stop", cupsFolder});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_NE(added.captured.find("CUPS does not list the orvane devices"), std::string::npos)
        << added.captured;
    EXPECT_NE(added.captured.find("/backend/orvane, owned by root with mode 0700"), std::string::npos)
        << added.captured;
    EXPECT_EQ(queues.find("orvane:/"), std::string::npos) << "no queue was added: " << queues;
}

} // namespace
} // namespace orvane
