// Hand-offs reach the window thread, never a widget from the listener, and a
// later start is acknowledged only once the window holds its job.

#include "legacy/dialogs/hand_off_to_window.h"
#include "legacy/dialogs/norvikui_app.h"
#include "legacy/spooled_document.h"
#include "platform/command_line.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/wait.h>

namespace orvane {
namespace {

const std::string kTool = std::string(orvane::test::kTestToolsDir) + "/single_instance_tool";
constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kPatienceMs = 30000;
constexpr int kEventSlice = 20;
// Far longer than a later start needs to hear an acknowledgement, far
// shorter than the window patience (which would end its wait).
constexpr auto kAcknowledgedByNow = std::chrono::seconds(2);
constexpr auto kStrayEvents = std::chrono::milliseconds(300);
constexpr int kNotHandedOver = 3;

std::vector<std::string> JobArguments(const std::string& pages, const std::string& title) {
    return {"-fromspooler", "-pages", pages, "/tmp/a.ps", title};
}

std::string HandedOver(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {kTool.c_str()};
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    return CommandLineWithProgram(kTool, static_cast<int>(argv.size()), argv.data());
}

// A later start handing over a print job of `pages` pages titled `title`,
// while this thread (the window thread) runs its events; its exit code, or
// nullopt when it did not end within 30 s.
std::optional<int> HandOver(const std::string& name, const std::string& pages, const std::string& title) {
    const test::TempDir unused;
    std::vector<std::string> argv = {kTool, name, unused / "records"};
    const std::vector<std::string> job = JobArguments(pages, title);
    argv.insert(argv.end(), job.begin(), job.end());
    const pid_t pid = test::SpawnChild(argv);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kPatienceMs) {
        const std::optional<int> status = test::WaitForChild(pid, std::chrono::milliseconds(0));
        if (status) {
            return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, kEventSlice);
    }
    test::FinishChild(pid, std::chrono::milliseconds(0));
    return std::nullopt;
}

std::vector<std::string> Records(const std::string& file) {
    std::vector<std::string> records;
    const std::string bytes = test::ReadFileBytes(file);
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        records.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return records;
}

TEST(HandOffToWindow, EachCommandLineRunsOnTheWindowThreadInOrderBeforeItsStartEnds) {
    test::TempDir runtime;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
    const std::string name = "E435-window-" + std::to_string(getpid());
    QObject window;
    std::vector<std::string> accepted;
    bool allOnWindowThread = true;
    HandOffToWindow instance(&window, [&](const std::string& commandLine) {
        allOnWindowThread = allOnWindowThread && QThread::currentThread() == window.thread();
        accepted.push_back(commandLine);
        return true;
    });
    ASSERT_TRUE(instance.ClaimInstance(name, "-first"));

    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        const std::string title = "Memo " + std::to_string(i);
        ASSERT_EQ(HandOver(name, "1", title), 0) << "a later start did not end with 0 within 30 s";
        expected.push_back(HandedOver(JobArguments("1", title)));
        // Acknowledged means in the window's list already.
        EXPECT_EQ(accepted, expected) << "start " << i << " ended before the window had its job";
    }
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
    HandOffToWindow instance(&window, [&](const std::string& commandLine) {
        AddSpooledDocument(commandLine, documents);
        return true;
    });
    ASSERT_TRUE(instance.ClaimInstance(name, "-first"));
    const std::pair<std::string, std::string> jobs[] = {{"3", "Memo"}, {"12", "Quarterly \"report\""}};
    for (const auto& [pages, title] : jobs) {
        ASSERT_EQ(HandOver(name, pages, title), 0) << "a later start did not end with 0 within 30 s";
    }
    EXPECT_EQ(documents.lines, (std::vector<std::string>{"3p  | Memo", "12p  | Quarterly \"report\""}));
    EXPECT_EQ(documents.checked, (std::vector<bool>{true, true}));
    EXPECT_EQ(documents.selected, 1);
}

// A job that reaches the first instance while its window closes (the window
// thread runs no more events, then the instance goes) is not acknowledged
// and never reaches the window: its later start becomes the first instance
// itself, with its own job.
TEST(HandOffToWindow, AJobArrivingWhileTheWindowClosesOpensInTheNextFirstInstance) {
    test::TempDir runtime;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
    const std::string name = "E435-closing-" + std::to_string(getpid());
    QObject window;
    std::vector<std::string> accepted;
    auto instance = std::make_unique<HandOffToWindow>(&window, [&](const std::string& commandLine) {
        accepted.push_back(commandLine);
        return true;
    });
    ASSERT_TRUE(instance->ClaimInstance(name, "-first"));

    const test::TempDir out;
    const std::string records = out / "records";
    const std::vector<std::string> job = {"-fromspooler", "-pages", "2", "/tmp/closing \"memo\" 100%.ps",
                                          "Late \xc3\xa9t\xc3\xa9"};
    std::vector<std::string> argv = {kTool, name, records};
    argv.insert(argv.end(), job.begin(), job.end());
    const pid_t later = test::SpawnChild(argv);
    const std::optional<int> endedEarly = test::WaitForChild(later, kAcknowledgedByNow);
    instance.reset();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStrayEvents.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kEventSlice);
    }
    EXPECT_TRUE(accepted.empty()) << "a closed window took a job";
    ASSERT_FALSE(endedEarly.has_value()) << "the later start ended though the window never took its job";

    clock.restart();
    while (Records(records).empty() && clock.elapsed() < kPatienceMs) {
        QThread::msleep(kEventSlice);
    }
    ASSERT_EQ(Records(records).size(), 1u) << "the later start did not become the first instance within 30 s";
    EXPECT_EQ(Records(records)[0], HandedOver(job));
    EXPECT_EQ(test::FinishChild(test::SpawnChild({kTool, name, out / "quit", "--quit"}), kPatience), 0);
    EXPECT_EQ(test::FinishChild(later, kPatience), 0) << "the new first instance did not end within 30 s";
}

// NorvikUI as the first instance with no display to open (Qt would end the
// process) ends as one that has not taken its job, and leaves no instance
// behind.
TEST(HandOffToWindow, NorvikUIWithoutADisplayEndsWithNotHandedOver) {
    test::TempDir runtime;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
    test::ScopedEnv noX11("DISPLAY", "");
    test::ScopedEnv noWayland("WAYLAND_DISPLAY", "");
    test::ScopedEnv x11Platform("QT_QPA_PLATFORM", "xcb");
    ProcessOptions options{StreamMode::Null, StreamMode::Null, StreamMode::CaptureApart};
    options.timeLimit = kPatience;
    const ProcessOutcome outcome =
        RunProcessAndWait({std::string(test::kInstallDir) + "/norvikui", "-fromspooler", "-pages", "1",
                           "/tmp/no display.ps", "Memo"},
                          options);
    ASSERT_FALSE(outcome.timedOut) << "norvikui did not end within 30 s";
    EXPECT_EQ(outcome.exitCode, kNotHandedOver) << outcome.capturedError;
    EXPECT_NE(outcome.capturedError.find("the print job waits"), std::string::npos) << outcome.capturedError;
    EXPECT_FALSE(test::FileExists(CSingleInstance::InstanceFolder() + CNorvikUIApp::kInstanceName + "-Event"))
        << "its instance was left behind";
}

} // namespace
} // namespace orvane
