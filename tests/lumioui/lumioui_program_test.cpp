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

extern char** environ;

namespace orvane {
namespace {

using test::FaxServiceOptions;
using test::FaxServiceProcess;
using test::ScopedApiBase;

struct SilentCase {
    std::vector<std::string> arguments;
    std::string storedKey;         // afterwards
    std::string sentAuthorization; // "" when no request may be made
};

TEST(LumioUiProgram, SilentSignInNeverShowsAWindowAndAlwaysExitsWithZero) {
    const SilentCase cases[] = {
        {{"/KEY=demo-key-0001"}, "demo-key-0001", "Driver demo-key-0001"},
        {{"/KEY=not-a-key"}, "", "Driver not-a-key"},
        // Whatever follows the switch is part of the key.
        {{"/KEY=demo-key-0001", "-x"}, "", "Driver demo-key-0001 -x"},
        {{"/KEY="}, "", ""},
    };
    for (const auto& c : cases) {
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

TEST(LumioUiProgram, TerminatedWhileOpenItLeavesNoFileBehind) {
    test::TempDir config;
    test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    SetSetting(kSettingsSection, "USERNAME", "demo-key-0001");
    test::TempDir jobs;
    const std::string job = jobs / "job.ps";
    std::filesystem::copy_file(std::string(orvane::test::kSourceDir) + "/demo/sample_letter.ps", job);
    const std::string files = std::string(orvane::test::kInstallDir) + "/Files";
    const std::set<std::string> before = PdfsIn(files);

    std::string program = std::string(orvane::test::kInstallDir) + "/lumioui";
    std::vector<std::string> args = {program, "-fromspooler", "-pages", "2", job};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // The job has become this window's PDF once the captured file is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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
    if (!status) {
        kill(pid, SIGKILL);
        test::WaitForChild(pid, std::chrono::seconds(20));
        FAIL() << "lumioui did not end within 20 s of SIGTERM";
    }
    EXPECT_TRUE(WIFEXITED(*status)) << "ended normally, not killed by the signal";
    EXPECT_FALSE(test::FileExists(*ours.begin())) << "the job's PDF went with the window";
}

} // namespace
} // namespace orvane
