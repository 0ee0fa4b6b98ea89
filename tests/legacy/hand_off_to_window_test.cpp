// Hand-offs reach the window thread, never a widget from the listener.

#include "legacy/dialogs/hand_off_to_window.h"
#include "legacy/spooled_document.h"
#include "platform/command_line.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace orvane {
namespace {

const std::string kTool = std::string(orvane::test::kTestToolsDir) + "/single_instance_tool";

// A later start handing over a print job of `pages` pages titled `title`;
// true when it ended with 0 in time. It ends as soon as its line is queued,
// before the window thread has run anything.
bool HandOver(const std::string& name, const std::string& pages, const std::string& title) {
    const test::TempDir unused;
    const std::optional<int> exitCode =
        test::FinishChild(test::SpawnChild({kTool, name, unused / "records", "-fromspooler", "-pages", pages,
                                            "/tmp/a.ps", title}),
                          std::chrono::seconds(30));
    return exitCode == 0;
}

TEST(HandOffToWindow, EachCommandLineRunsOnTheWindowThreadInOrder) {
    test::TempDir runtime;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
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
        ASSERT_TRUE(HandOver(name, "1", title)) << "a later start did not end with 0 within 30 s";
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
    const std::string name = "E435-lines-" + std::to_string(getpid());
    QObject window;
    DocumentsLists documents;
    HandOffToWindow instance(
        &window, [&](const std::string& commandLine) { AddSpooledDocument(commandLine, documents); });
    ASSERT_TRUE(instance.ClaimInstance(name, "-first"));
    const std::pair<std::string, std::string> jobs[] = {{"3", "Memo"}, {"12", "Quarterly \"report\""}};
    for (const auto& [pages, title] : jobs) {
        ASSERT_TRUE(HandOver(name, pages, title)) << "a later start did not end with 0 within 30 s";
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
