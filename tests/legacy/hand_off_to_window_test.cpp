// Hand-offs reach the window thread, never a widget from the listener.

#include "legacy/dialogs/hand_off_to_window.h"
#include "legacy/spooled_document.h"
#include "platform/command_line.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace orvane {
namespace {

const std::string kTool = ORVANE_TEST_TOOLS_DIR "/single_instance_tool";

TEST(HandOffToWindow, EachCommandLineRunsOnTheWindowThreadInOrder) {
    test::TempDir runtime;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
    test::TempDir out;
    const std::string name = "E435-window-" + std::to_string(getpid());
    QObject window;
    std::vector<std::string> accepted;
    bool allOnWindowThread = true;
    HandOffToWindow instance(&window, [&](const std::string& commandLine) {
        allOnWindowThread = allOnWindowThread && QThread::currentThread() == window.thread();
        accepted.push_back(commandLine);
    });
    ASSERT_TRUE(instance.ClaimInstance(name, "-first"));

    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        const std::string title = "Memo " + std::to_string(i);
        std::string record = out / "unused";
        std::vector<char*> argv = {
            const_cast<char*>(kTool.c_str()),  const_cast<char*>(name.c_str()),  record.data(),
            const_cast<char*>("-fromspooler"), const_cast<char*>("-pages"),      const_cast<char*>("1"),
            const_cast<char*>("/tmp/a.ps"),    const_cast<char*>(title.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, kTool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // The later start ends as soon as its line is queued, before the
        // window thread (busy in this test) has run anything.
        const std::optional<int> status = test::WaitForChild(pid, std::chrono::seconds(30));
        if (!status) {
            kill(pid, SIGKILL);
            test::WaitForChild(pid, std::chrono::seconds(30));
            FAIL() << "a later start did not end within 30 s";
        }
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        const char* args[] = {kTool.c_str(), "-fromspooler", "-pages", "1", "/tmp/a.ps", title.c_str()};
        expected.push_back(CommandLineWithProgram(kTool, 6, args));
    }
    EXPECT_TRUE(accepted.empty()) << "nothing ran on the listener thread";
    QElapsedTimer clock;
    clock.start();
    while (accepted.size() < expected.size() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(accepted, expected);
    EXPECT_TRUE(allOnWindowThread);
}

// Two jobs printed one after the other while the first instance runs: two
// lines in print order, both checked, the second selected.
TEST(HandOffToWindow, TwoPrintedJobsBecomeTwoCheckedLinesTheSecondSelected) {
    test::TempDir runtime;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
    test::TempDir out;
    const std::string name = "E435-lines-" + std::to_string(getpid());
    QObject window;
    DocumentsLists documents;
    HandOffToWindow instance(
        &window, [&](const std::string& commandLine) { AddSpooledDocument(commandLine, documents); });
    ASSERT_TRUE(instance.ClaimInstance(name, "-first"));
    const std::pair<std::string, std::string> jobs[] = {{"3", "Memo"}, {"12", "Quarterly \"report\""}};
    for (const auto& [pages, title] : jobs) {
        std::string record = out / "unused";
        std::vector<char*> argv = {const_cast<char*>(kTool.c_str()),
                                   const_cast<char*>(name.c_str()),
                                   record.data(),
                                   const_cast<char*>("-fromspooler"),
                                   const_cast<char*>("-pages"),
                                   const_cast<char*>(pages.c_str()),
                                   const_cast<char*>("/tmp/job.ps"),
                                   const_cast<char*>(title.c_str()),
                                   nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, kTool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        const std::optional<int> status = test::WaitForChild(pid, std::chrono::seconds(30));
        if (!status) {
            kill(pid, SIGKILL);
            test::WaitForChild(pid, std::chrono::seconds(30));
            FAIL() << "a later start did not end within 30 s";
        }
    }
    QElapsedTimer clock;
    clock.start();
    while (documents.lines.size() < 2 && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(documents.lines, (std::vector<std::string>{"3p  | Memo", "12p  | Quarterly \"report\""}));
    EXPECT_EQ(documents.checked, (std::vector<bool>{true, true}));
    EXPECT_EQ(documents.selected, 1);
}

} // namespace
} // namespace orvane

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
