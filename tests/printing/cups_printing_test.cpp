// Printing from any program, end to end: a cupsd of the test's own with the
// project's queues, jobs printed with lp by a real user of the machine, the
// backend CUPS runs, and the session agent starting the front-ends.
// Needs root (cupsd and the backend run as root) and the user "nobody".

#include "cloudclient/settings_store.h"
#include "platform/process_runner.h"
#include "tests/support/child_process.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/front_end_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FrontEndRun;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;

constexpr std::chrono::seconds kPatience{90};
constexpr const char* kUser = "nobody";
const std::string kTools = std::string(ORVANE_SOURCE_DIR) + "/tools";
const std::string kInstall = ORVANE_INSTALL_DIR;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

ProcessOutcome RunCommand(const std::vector<std::string>& argv) {
    return RunProcessAndWait(argv, {StreamMode::Null, StreamMode::Capture, StreamMode::Capture});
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

// The processes `parent` started that still run.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::istringstream list(
        ReadFileBytes("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children"));
    for (pid_t child = 0; list >> child;) {
        children.push_back(child);
    }
    return children;
}

class CupsPrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "a cupsd of its own and its backend need root";
        }
        const passwd* user = getpwnam(kUser);
        if (!user) {
            GTEST_SKIP() << "no user " << kUser;
        }
        uid = user->pw_uid;
        gid = user->pw_gid;
        // The printing user reaches its documents and its spool folder below.
        chmod(dir.path().c_str(), 0755);
        userFolder = spoolRoot + "/" + std::to_string(uid);
        const ProcessOutcome started =
            RunCommand({kTools + "/private-cupsd", "start", cupsFolder, kInstall + "/backend/orvane",
                        "ORVANE_SPOOL_ROOT=" + spoolRoot});
        ASSERT_EQ(started.exitCode, 0) << started.captured;
        cupsServer = std::make_unique<ScopedEnv>("CUPS_SERVER", cupsFolder + "/cups.sock");
        const ProcessOutcome queues = RunCommand({kInstall + "/orvane-printers", "add"});
        ASSERT_EQ(queues.exitCode, 0) << queues.captured;
        MakeDocuments();
    }

    void TearDown() override {
        if (agent > 0) {
            kill(agent, SIGTERM);
            test::FinishChild(agent, std::chrono::seconds(10));
        }
        RunCommand({kTools + "/private-cupsd", "stop", cupsFolder});
    }

    void MakeDocuments() {
        fs::create_directories(documents);
        chmod(documents.c_str(), 0755);
        fs::copy_file(std::string(ORVANE_SOURCE_DIR) + "/demo/sample_letter.ps", postScript);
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
        return RunCommand({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                           "--regid=" + std::to_string(gid), "--clear-groups", "/usr/bin/lp", "-d", queue,
                           "-t", title, document});
    }

    // The user's session agent, with recorders in the front-ends' places.
    void StartAgentWithRecorders() {
        for (const std::string program : {"lumioui", "norvikui"}) {
            test::WriteFrontEndRecorder(dir / program, Records(program));
            fs::create_directories(Records(program));
            chown(Records(program).c_str(), uid, gid);
        }
        ScopedEnv root("ORVANE_SPOOL_ROOT", spoolRoot);
        ScopedEnv lumioui("ORVANE_LUMIOUI_PROGRAM", dir / "lumioui");
        ScopedEnv norvikui("ORVANE_NORVIKUI_PROGRAM", dir / "norvikui");
        agent = test::SpawnChild({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                  "--regid=" + std::to_string(gid), "--clear-groups",
                                  kInstall + "/orvane-print-agent"});
        ASSERT_GT(agent, 0);
    }

    std::string Records(const std::string& program) const { return dir / (program + " runs"); }

    std::vector<FrontEndRun> Runs(const std::string& program, std::size_t count) const {
        return test::WaitForFrontEndRuns(Records(program), count, kPatience);
    }

    std::size_t JobsWaiting() const {
        const auto entries = EverythingBelow(userFolder);
        return static_cast<std::size_t>(std::count_if(
            entries.begin(), entries.end(), [](const std::string& name) { return name.ends_with(".info"); }));
    }

    std::string CupsLog() const { return ReadFileBytes(cupsFolder + "/log/error_log"); }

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
    ASSERT_TRUE(WaitUntil([&] { return JobsWaiting() == 4; }, kPatience))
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
    // Printed by root in the name of users that are paths, quoted or unknown.
    const std::vector<std::string> users = {"../" + std::string(kUser), "/", "\"nobody\"", "no such user",
                                            std::string(300, 'u')};
    for (const auto& user : users) {
        RunCommand({"/usr/bin/lp", "-U", user, "-d", "Orvane", "-t", "for " + user, postScript});
    }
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

    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"/usr/bin/lpstat", "-o", "Orvane"}).captured.empty();
        },
        kPatience))
        << "the jobs of unknown users were not ended within 90 s";
    EXPECT_EQ(Runs("lumioui", 0).size(), 0u) << "no job of a user name reached anybody";
    for (const auto& entry : EverythingBelow(spoolRoot)) {
        EXPECT_TRUE(entry == std::to_string(uid) || entry.starts_with(std::to_string(uid) + "/")) << entry;
    }
    EXPECT_NE(CupsLog().find("user is not known on this machine"), std::string::npos)
        << "CUPS's log says why the jobs were refused";
}

TEST_F(CupsPrintingTest, ABurstOfTwentyJobsToEachPrinterAllArrive) {
    StartAgentWithRecorders();
    for (int job = 1; job <= 20; ++job) {
        for (const std::string queue : {"Orvane", "Norvik"}) {
            ASSERT_EQ(PrintAsUser(queue, postScript, "burst " + std::to_string(job)).exitCode, 0);
        }
    }
    EXPECT_EQ(Runs("lumioui", 20).size(), 20u) << "LumioUI runs within 90 s";
    const auto norvikui = Runs("norvikui", 20);
    ASSERT_EQ(norvikui.size(), 20u) << "NorvikUI runs within 90 s";
    std::vector<std::string> titles;
    for (const auto& run : norvikui) {
        titles.push_back(run.arguments.back());
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::unique(titles.begin(), titles.end()), titles.end()) << "a job was started twice";
}

TEST_F(CupsPrintingTest, AFullSpoolFolderMakesCupsTryTheJobAgainAndLosesNoOther) {
    // A spool root of 256 KB: a large job does not fit, a small one does.
    fs::create_directories(spoolRoot);
    chmod(spoolRoot.c_str(), 0755);
    if (RunCommand({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tmpfs", spoolRoot})
            .exitCode != 0) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    struct Unmount {
        std::string folder;
        ~Unmount() { RunCommand({"/usr/bin/umount", "-l", folder}); }
    } unmount{spoolRoot};
    const std::string large = documents + "/large.ps";
    test::WriteFileBytes(large, ReadFileBytes(postScript) + "%" + std::string(1024 * 1024, 'x') + "\n");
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
    EXPECT_EQ(ReadFileBytes(userFolder + "/1-lumioui.ps").size(), ReadFileBytes(large).size());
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

    ASSERT_EQ(RunCommand({"/usr/bin/lp", "-d", "Orvane", "-t", "to the cloud", postScript}).exitCode, 0);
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
    // The agent's LumioUI goes as it would with the session.
    for (const pid_t window : ChildrenOf(agent)) {
        kill(window, SIGTERM);
    }
}

} // namespace
} // namespace orvane
