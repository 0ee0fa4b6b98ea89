// The session agent against a spool folder laid out as the backend leaves
// it, with recorders in the front-ends' places and the real page counters.

#include "printing/job_spool.h"
#include "printing/session_agent.h"
#include "tests/support/child_process.h"
#include "tests/support/front_end_recorder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FrontEndRun;
using test::ReadFileBytes;
using test::TempDir;
using test::WaitForFrontEndRuns;
using test::WriteFileBytes;

constexpr std::chrono::seconds kPatience{30};
constexpr const char* kTwoPages = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\nshowpage\nshowpage\n%%EOF\n";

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

    AgentSettings Settings() const { return {folder, dir / "lumioui", dir / "norvikui"}; }

    std::vector<FrontEndRun> Runs(const std::string& program, std::size_t count) {
        return WaitForFrontEndRuns(dir / (program + " runs"), count, kPatience);
    }

    TempDir dir;
    std::string folder = dir / "spool/1000";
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
    SessionAgent agent(Settings());
    std::atomic<bool> stop{false};
    std::thread running([&] { agent.Run(stop); });
    const auto runs = Runs("lumioui", 20);
    stop = true;
    running.join();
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
    SessionAgent agent(Settings());
    std::atomic<bool> stop{false};
    std::thread running([&] { agent.Run(stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fs::create_directories(folder);
    Spool("21", "norvikui", "later");
    const auto runs = Runs("norvikui", 1);
    stop = true;
    running.join();
    ASSERT_EQ(runs.size(), 1u) << "the job that arrived later was not started within 30 s";
    EXPECT_EQ(runs[0].arguments.back(), "later");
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
    const pid_t agent = test::SpawnChild({std::string(ORVANE_INSTALL_DIR) + "/orvane-print-agent"});
    ASSERT_GT(agent, 0);
    const auto runs = Runs("norvikui", 1);
    kill(agent, SIGTERM);
    const auto exitCode = test::FinishChild(agent, std::chrono::seconds(10));
    ASSERT_EQ(runs.size(), 1u) << "the agent program started no front-end within 30 s";
    EXPECT_EQ(runs[0].arguments.back(), "from the program");
    ASSERT_TRUE(exitCode.has_value()) << "the agent did not end within 10 s of SIGTERM";
    EXPECT_EQ(*exitCode, 0);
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

} // namespace
} // namespace orvane
