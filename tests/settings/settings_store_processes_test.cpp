/*
 * Checks the settings store across process boundaries, with settings_store_tool as the other
 * process. The fixture points XDG_CONFIG_HOME into a temporary folder and children inherit it, so
 * the tool and the GetSetting calls made here work on the same files. StartTool spawns without
 * waiting, for writers that overlap or get killed; RunTool adds a pipe and waits, for single
 * commands whose output counts. The tests cover simultaneous writers, writers killed in the middle
 * of their work, and values handed over in both directions.
 */
#include "cloudclient/settings_store.h"
#include "tests/settings/settings_tool_values.h"
#include "tests/support/build_paths.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWriterCount = 8;
constexpr int kValuesPerWriter = 50;
constexpr int kKillRounds = 12;
// The longest value that still reads back: settings_store_test.cpp expects 1999 bytes to be
// returned and 2000 to read as empty.
constexpr std::size_t kRewrittenSize = 1999;
// Round n waits n * 997 microseconds, so the 12 rounds cover 0 to 10967. The modulus by 20000
// would first matter in round 21, where 20937 becomes 937.
constexpr int kKillDelayStepMicroseconds = 997;
constexpr int kLongestKillDelayMicroseconds = 20000;
constexpr char kFirstRewriteLetter = 'A';
constexpr char kLastRewriteLetter = 'Z';
// Lies outside 'A' to 'Z', so the planted value differs from whatever letter the first writer
// begins with.
constexpr char kInitialLetter = 'z';
constexpr const char* kTempFilePrefix = ".";

std::string ToolPath() {
    return std::string(orvane::test::kTestToolsDir) + "/settings_store_tool";
}

// Starts the tool, without a shell, with this process's environment and so
// with the test's XDG_CONFIG_HOME. Its output goes to `outputFd` when given.
pid_t StartTool(const std::vector<std::string>& args, int outputFd = -1) {
    std::vector<std::string> argv = {ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers refer to the strings in `argv`, which must not grow or change from here until
    // the spawn has returned.
    for (auto& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    }
    pid_t pid = -1;
    // posix_spawn takes the path as it is, with no search on PATH, so it is the tool from the
    // build folder that runs.
    const int error = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The exit code; -1 when the process ended by a signal.
int WaitForExitCode(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A started process that is killed and reaped at the latest when the guard
// goes, so that a failed assertion leaves no writer running.
class RunningProcess {
public:
    explicit RunningProcess(pid_t pid) : pid_(pid) {}
    ~RunningProcess() { KillAndWait(); }
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Reaps the process if it has ended and then forgets its pid, so that a later KillAndWait does
    // not signal a number the system may have reused.
    bool HasEnded() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ <= 0;
    }
    // The exit code; -1 when it ended by the signal.
    int KillAndWait() {
        // Nothing left to kill gives 0, which a caller can tell from the -1 of a killed process.
        if (pid_ <= 0) {
            return 0;
        }
        kill(pid_, SIGKILL);
        // pid_ is cleared before the wait, so the destructor does nothing after an explicit call.
        // If the process had already exited by itself, the signal has no effect and its real exit
        // code is returned.
        return WaitForExitCode(std::exchange(pid_, -1));
    }

private:
    pid_t pid_;
};

struct ToolResult {
    int exitCode = -1;
    std::string output;
};

ToolResult RunTool(const std::vector<std::string>& args) {
    ToolResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return result;
    }
    const pid_t pid = StartTool(args, pipeFds[1]);
    // Only the child may hold the write end now, or the loop below would not see the end of the
    // output. If the tool did not start, nobody holds it, the first read returns 0 and exitCode
    // stays -1.
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t got = 0;
    // Output is drained before waiting: a child that fills the pipe blocks until somebody reads,
    // and waiting for it first would hang.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    if (pid > 0) {
        result.exitCode = WaitForExitCode(pid);
    }
    return result;
}

// One whole value of the rewriting tool, or the one planted before it ran.
bool IsWholeRewrittenValue(const std::string& value) {
    // The size check comes first, so front() is not called on an empty value. A missing or cut-off
    // value fails here.
    if (value.size() != kRewrittenSize) {
        return false;
    }
    const char letter = value.front();
    const bool known =
        (letter >= kFirstRewriteLetter && letter <= kLastRewriteLetter) || letter == kInitialLetter;
    // A mix of two writes, such as 1000 times 'A' followed by 999 times 'B', has the right size
    // but fails on the second letter.
    return known && value.find_first_not_of(letter) == std::string::npos;
}

class SettingsStoreProcessesTest : public ::testing::Test {
protected:
    std::string SectionFolder() const { return config_ + "/Fax/" + kSettingsSection; }

    // Declaration order matters: config_ is built from temp_, and the guards below use both.
    TempDir temp_;
    const std::string config_ = temp_ / "config";
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_};
    // No session bus: credentials are plain files here like every other
    // value (credential_store_test.cpp covers the keyring).
    ScopedEnv noSessionBus_{"DBUS_SESSION_BUS_ADDRESS", ""};
    ScopedEnv noRuntimeBus_{"XDG_RUNTIME_DIR", temp_ / "runtime"};
};

TEST_F(SettingsStoreProcessesTest, SimultaneousWritersKeepEveryValue) {
    // The writers are all started before the first wait, so that they compete for the store.
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriterCount; ++writer) {
        writers.push_back(StartTool({"write-many", kSettingsSection, "writer" + std::to_string(writer),
                                     std::to_string(kValuesPerWriter), "Shared"}));
        ASSERT_GT(writers.back(), 0);
    }
    for (const pid_t pid : writers) {
        EXPECT_EQ(WaitForExitCode(pid), 0);
    }

    // Gathers the 8 * 50 = 400 values. Which writer sets "Shared" last is open, so the test only
    // asks that it holds one of them, unmixed.
    std::set<std::string> written;
    for (int writer = 0; writer < kWriterCount; ++writer) {
        const std::string prefix = "writer" + std::to_string(writer);
        for (int index = 0; index < kValuesPerWriter; ++index) {
            const std::string value = ManyValue(prefix, index);
            EXPECT_EQ(GetSetting(kSettingsSection, ManyValueName(prefix, index)), value)
                << prefix << " " << index;
            written.insert(value);
        }
    }
    EXPECT_EQ(written.count(GetSetting(kSettingsSection, "Shared")), 1u);
    // Every temporary file ended up as a value.
    for (const auto& entry : fs::directory_iterator(SectionFolder())) {
        // rfind with position 0 matches only at the very start, so 0 means that the name begins
        // with the dot.
        EXPECT_NE(entry.path().filename().string().rfind(kTempFilePrefix, 0), 0u) << entry.path();
    }
}

TEST_F(SettingsStoreProcessesTest, KilledWriterLeavesAWholeValue) {
    const std::string name = "Rewritten";
    SetSetting(kSettingsSection, name, std::string(kRewrittenSize, kInitialLetter));
    std::string before = GetSetting(kSettingsSection, name);

    for (int round = 0; round < kKillRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunningProcess writer(
            StartTool({"rewrite-forever", kSettingsSection, name, std::to_string(kRewrittenSize)}));
        ASSERT_TRUE(writer.started());
        // Reading along while it writes: every read is one whole value.
        std::string seen = before;
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits until this round's writer has replaced the value left by the round before, so the
        // kill hits a writer that is known to be writing.
        while (seen == before) {
            ASSERT_FALSE(writer.HasEnded()) << "the writer ended on its own";
            ASSERT_LT(std::chrono::steady_clock::now(), patience) << "the writer changed nothing in 20 s";
            seen = GetSetting(kSettingsSection, name);
            ASSERT_TRUE(IsWholeRewrittenValue(seen)) << seen.size() << " bytes";
        }
        // Kill at a different point of the write cycle each round.
        std::this_thread::sleep_for(
            std::chrono::microseconds(round * kKillDelayStepMicroseconds % kLongestKillDelayMicroseconds));
        // -1 shows that the signal ended the writer and that it had not exited by itself.
        EXPECT_EQ(writer.KillAndWait(), -1);

        // With the writer gone, this is the value its last completed write left. It also becomes
        // the baseline for the next round.
        before = GetSetting(kSettingsSection, name);
        ASSERT_TRUE(IsWholeRewrittenValue(before)) << before.size() << " bytes";
    }

    // Whatever the killed writers left behind is a temporary file that no
    // value name reaches.
    for (const auto& entry : fs::directory_iterator(SectionFolder())) {
        const std::string fileName = entry.path().filename().string();
        if (fileName == name) {
            continue;
        }
        EXPECT_EQ(fileName.rfind(kTempFilePrefix, 0), 0u) << fileName;
        EXPECT_EQ(GetSetting(kSettingsSection, fileName), "") << fileName;
    }
}

TEST_F(SettingsStoreProcessesTest, ValueWrittenByOneProcessIsReadByAnother) {
    // Line break, '=', ';', a two-byte UTF-8 letter and trailing spaces: a text format or a
    // trimming reader would damage one of these.
    const std::string handed = "line one\nline two = 2; \xC3\xBC  ";
    EXPECT_EQ(RunTool({"set", kSettingsSection, "Handover", handed}).exitCode, 0);
    EXPECT_EQ(GetSetting(kSettingsSection, "Handover"), handed);
    const ToolResult fromTool = RunTool({"get", kSettingsSection, "Handover"});
    EXPECT_EQ(fromTool.exitCode, 0);
    EXPECT_EQ(fromTool.output, handed);

    // Now the other way round: this process writes and the tool reads.
    SetSetting(kSettingsSection, "USERNAME", "user@example.test");
    EXPECT_EQ(RunTool({"get", kSettingsSection, "USERNAME"}).output, "user@example.test");
    EXPECT_EQ(RunTool({"get", kSettingsSection, "Missing"}).output, "");
}

} // namespace
} // namespace orvane::test
