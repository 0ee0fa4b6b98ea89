// The lumioui program itself, started as an installer or a print driver
// would start it.
#include "cloudclient/settings_store.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves it to the program to declare this. posix_spawn below passes it on, so the child
// starts with the environment the ScopedEnv guards have set up.
extern char** environ;

namespace orvane {
namespace {

using test::FaxServiceOptions;
using test::FaxServiceProcess;
using test::ScopedApiBase;

// Arguments of one run and what must be left behind. An empty storedKey means no key may be
// stored, whether it was refused or never sent.
struct SilentCase {
    std::vector<std::string> arguments;
    std::string storedKey;         // afterwards
    std::string sentAuthorization; // "" when no request may be made
};

// The exit status is 0 for refused and empty keys too, so success shows in the stored setting and
// the service's request log instead. In the third case the two arguments are joined with a blank
// to "demo-key-0001 -x", which the service refuses, so nothing is stored even though the first
// word alone would be accepted.
TEST(LumioUiProgram, SilentSignInNeverShowsAWindowAndAlwaysExitsWithZero) {
    const SilentCase cases[] = {
        {{"/KEY=demo-key-0001"}, "demo-key-0001", "Driver demo-key-0001"},
        {{"/KEY=not-a-key"}, "", "Driver not-a-key"},
        // Whatever follows the switch is part of the key.
        {{"/KEY=demo-key-0001", "-x"}, "", "Driver demo-key-0001 -x"},
        {{"/KEY="}, "", ""},
    };
    for (const auto& c : cases) {
        // A new settings folder for each case, so that a key stored by the first case cannot pass
        // for the result of a later one.
        test::TempDir config;
        test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
        // No display at all: a window would make the program fail.
        test::ScopedEnv noPlatform("QT_QPA_PLATFORM", "none-such");
        test::ScopedEnv noDisplay("DISPLAY", "");
        test::TempDir logs;
        FaxServiceProcess service(FaxServiceOptions{{"--request-log", logs / "requests.jsonl"}});
        ScopedApiBase base(service.baseUrl());

        std::vector<std::string> argv = {std::string(orvane::test::kInstallDir) + "/lumioui"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProcessOutcome outcome =
            RunProcessAndWait(argv, {StreamMode::Null, StreamMode::Null, StreamMode::Null});
        ASSERT_TRUE(outcome.started);
        EXPECT_EQ(outcome.exitCode, 0) << c.arguments[0];
        // GetSetting runs in the test process but reads what the child wrote, because both have
        // the same XDG_CONFIG_HOME. The guard must therefore still be alive here.
        EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), c.storedKey) << c.arguments[0];

        const std::string log = test::ReadFileBytes(logs / "requests.jsonl");
        if (c.sentAuthorization.empty()) {
            EXPECT_EQ(log, "") << "nothing is requested without a key";
        } else {
            EXPECT_NE(log.find("\"target\":\"/v1/me\""), std::string::npos) << log;
            EXPECT_NE(log.find(c.sentAuthorization), std::string::npos) << log;
        }
    }
}

// The second of two runs on the same settings folder. The first run signs in with demo-key-0001,
// so a refused second key has to leave that one in storedKey.
struct SecondSignInCase {
    const char* name;
    std::string platform; // QT_QPA_PLATFORM of the second run; "" for Qt's default
    std::string secondKey;
    std::string storedKey;     // afterwards
    std::string errorMentions; // "" when the run must say nothing at all
};

// An installer that runs again (a new key, a reinstall) finds a key stored
// already; the second run is as silent as the first and never opens a window.
TEST(LumioUiProgram, SilentSignInWithAKeyStoredReplacesItOnlyWithAnAcceptedKey) {
    const SecondSignInCase cases[] = {
        {"accepted, no display", "", "demo-key-0002", "demo-key-0002", ""},
        {"accepted, offscreen", "offscreen", "demo-key-0003", "demo-key-0003", ""},
        {"refused, no display", "", "not-a-key", "demo-key-0001", "Invalid key"},
    };
    constexpr auto kPromptly = std::chrono::seconds(30);
    for (const auto& c : cases) {
        test::TempDir config;
        test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
        test::ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        test::ScopedEnv noDisplay("DISPLAY", "");
        test::ScopedEnv noWayland("WAYLAND_DISPLAY", "");
        // Debug output would end up on standard error, which is compared with the empty string
        // below.
        test::ScopedEnv quiet("ORVANE_DEBUG", "");
        FaxServiceProcess service;
        ScopedApiBase base(service.baseUrl());
        const std::string program = std::string(orvane::test::kInstallDir) + "/lumioui";
        // The two output streams are captured apart because the rules differ: standard output must
        // stay empty in each case, while standard error may carry the refusal.
        ProcessOptions options{StreamMode::Null, StreamMode::CaptureApart, StreamMode::CaptureApart};
        // A window that opened would wait for a user for ever. The limit turns that into timedOut,
        // so the test fails instead of hanging.
        options.timeLimit = kPromptly;

        const ProcessOutcome first = RunProcessAndWait({program, "/KEY=demo-key-0001"}, options);
        // Without a stored key the second run would be a first sign-in, so the case ends here if
        // the first run failed.
        ASSERT_EQ(first.exitCode, 0) << c.name << ": " << first.capturedError;
        ASSERT_EQ(GetSetting(kSettingsSection, "USERNAME"), "demo-key-0001") << c.name;

        const ProcessOutcome second = RunProcessAndWait({program, "/KEY=" + c.secondKey}, options);
        EXPECT_FALSE(second.timedOut)
            << c.name << ": a window stayed open past " << kPromptly.count() << " s";
        EXPECT_EQ(second.exitCode, 0) << c.name << ": " << second.capturedError;
        EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), c.storedKey) << c.name;
        EXPECT_EQ(GetSetting(kSettingsSection, "PASSWORD"), c.storedKey) << c.name;
        EXPECT_EQ(second.captured, "") << c.name << ": nothing on standard output";
        if (c.errorMentions.empty()) {
            EXPECT_EQ(second.capturedError, "") << c.name;
        } else {
            EXPECT_NE(second.capturedError.find(c.errorMentions), std::string::npos)
                << c.name << ": " << second.capturedError;
        }
    }
}

TEST(LumioUiProgram, SilentSignInTellsAnUnreachableServiceOnStandardError) {
    test::TempDir config;
    test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    test::ScopedEnv noPlatform("QT_QPA_PLATFORM", "");
    test::ScopedEnv noDisplay("DISPLAY", "");
    std::string unreachable;
    {
        // The service lives just for this block. Its address is kept, so the program is sent to a
        // port on which the service no longer listens.
        FaxServiceProcess stopped;
        unreachable = stopped.baseUrl();
    }
    ScopedApiBase base(unreachable);
    ProcessOptions options{StreamMode::Null, StreamMode::CaptureApart, StreamMode::CaptureApart};
    options.timeLimit = std::chrono::seconds(30);
    const ProcessOutcome run = RunProcessAndWait(
        {std::string(orvane::test::kInstallDir) + "/lumioui", "/KEY=demo-key-0001"}, options);
    EXPECT_FALSE(run.timedOut) << "lumioui did not end within 30 s";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.capturedError.find("Upload Failed : "), std::string::npos) << run.capturedError;
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), "");
}

// The full paths of the PDFs directly in a folder. A folder that cannot be opened gives an empty
// set, because the error code makes the iterator an end iterator.
std::set<std::string> PdfsIn(const std::string& folder) {
    std::set<std::string> pdfs;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".pdf") {
            pdfs.insert(entry.path().string());
        }
    }
    return pdfs;
}

// Starts the program with a job, waits until it has made its PDF, then sends SIGTERM and expects
// an orderly exit that takes the PDF along. posix_spawn is used because the test has to act while
// the program runs, which a call that waits for the end would not allow.
TEST(LumioUiProgram, TerminatedWhileOpenItLeavesNoFileBehind) {
    test::TempDir config;
    test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    SetSetting(kSettingsSection, "USERNAME", "demo-key-0001");
    test::TempDir jobs;
    const std::string job = jobs / "job.ps";
    // The job is a copy because the program deletes the captured file once it is converted.
    std::filesystem::copy_file(std::string(orvane::test::kSourceDir) + "/demo/sample_letter.ps", job);
    const std::string files = std::string(orvane::test::kInstallDir) + "/Files";
    // The Files folder belongs to the test installation and may already hold PDFs. The difference
    // from this snapshot is what this run made.
    const std::set<std::string> before = PdfsIn(files);

    std::string program = std::string(orvane::test::kInstallDir) + "/lumioui";
    std::vector<std::string> args = {program, "-fromspooler", "-pages", "2", job};
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must not grow or change until
    // posix_spawn has returned. The closing null pointer marks the end of the list.
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // The job has become this window's PDF once the captured file is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Looks every 50 ms for at most 30 s. Running out of time is not reported here but shows in
    // the count of new PDFs below.
    while (test::FileExists(job) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::set<std::string> ours;
    for (const auto& pdf : PdfsIn(files)) {
        if (!before.count(pdf)) {
            ours.insert(pdf);
        }
    }
    ASSERT_EQ(ours.size(), 1u) << "the window converted the job";

    kill(pid, SIGTERM);
    const std::optional<int> status = test::WaitForChild(pid, std::chrono::seconds(20));
    // No status means the program outlived its 20 s. It is then killed and waited for, so that
    // neither a running process nor a zombie stays behind the failed test.
    if (!status) {
        kill(pid, SIGKILL);
        test::WaitForChild(pid, std::chrono::seconds(20));
        FAIL() << "lumioui did not end within 20 s of SIGTERM";
    }
    // A process that leaves SIGTERM to its default action is ended by the signal and WIFEXITED is
    // false. True means the program took the signal and went through its own exit.
    EXPECT_TRUE(WIFEXITED(*status)) << "ended normally, not killed by the signal";
    EXPECT_FALSE(test::FileExists(*ours.begin())) << "the job's PDF went with the window";
}

} // namespace
} // namespace orvane
