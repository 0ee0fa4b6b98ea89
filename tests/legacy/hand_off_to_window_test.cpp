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

#include <csignal>
#include <sys/wait.h>
#include <thread>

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
constexpr int kBurstStarts = 30;
constexpr int kWindowEndsAfter = 10; // starts, counting from the first
constexpr auto kBurstPatience = std::chrono::seconds(90);
constexpr auto kLookAgain = std::chrono::milliseconds(50);
const std::string kProgram = std::string(orvane::test::kInstallDir) + "/norvikui";

// One start of the whole program, its trace kept in a file of its own.
struct ProgramStart {
    pid_t pid = -1;
    std::string trace;
    std::string job;
    bool endedByTest = false;
    std::optional<int> exitCode;
};

ProgramStart StartProgram(const std::string& folder, int number) {
    ProgramStart start;
    start.trace = folder + "/trace " + std::to_string(number);
    start.job = folder + "/job " + std::to_string(number) + " \"q\" 100% \xc3\xa9.ps";
    start.pid = test::SpawnChild({"/bin/sh", "-c", "t=$1; shift; exec \"$0\" \"$@\" 2>\"$t\"", kProgram,
                                  start.trace, "-fromspooler", "-pages", "1", start.job, "Burst"});
    return start;
}

// The trace line of a window that shows `start`'s job.
std::string ShownLine(const ProgramStart& start) {
    return "document added: 1 pages, path " + start.job + ", title Burst";
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++found;
    }
    return found;
}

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
    while (test::ReadNulEndedRecords(records).empty() && clock.elapsed() < kPatienceMs) {
        QThread::msleep(kEventSlice);
    }
    ASSERT_EQ(test::ReadNulEndedRecords(records).size(), 1u)
        << "the later start did not become the first instance within 30 s";
    EXPECT_EQ(test::ReadNulEndedRecords(records)[0], HandedOver(job));
    EXPECT_EQ(test::FinishChild(test::SpawnChild({kTool, name, out / "quit", "--quit"}), kPatience), 0);
    EXPECT_EQ(test::FinishChild(later, kPatience), 0) << "the new first instance did not end within 30 s";
}

// The whole program under a burst of print jobs, its window ended by
// SIGTERM part way: every job is shown exactly once, in the window that
// took it or in the window its own start opened once the first had gone.
// Each window is ended as soon as it shows its own job.
TEST(HandOffToWindow, ABurstWithTheWindowEndedPartWayShowsEveryJobOnce) {
    test::TempDir dir;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", dir.path());
    test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    test::ScopedEnv norvikHome("NORVIK_HOME", dir / "norvik/");
    test::ScopedEnv temp("TMPDIR", dir.path());
    std::vector<ProgramStart> starts = {StartProgram(dir.path(), 0)};
    QElapsedTimer clock;
    clock.start();
    while (test::ReadFileBytes(starts[0].trace).find(ShownLine(starts[0])) == std::string::npos &&
           clock.elapsed() < kPatienceMs) {
        QThread::msleep(kEventSlice);
    }
    ASSERT_NE(test::ReadFileBytes(starts[0].trace).find(ShownLine(starts[0])), std::string::npos)
        << "the first window did not show its job within 30 s";
    for (int i = 1; i < kBurstStarts; ++i) {
        starts.push_back(StartProgram(dir.path(), i));
        if (i == kWindowEndsAfter) {
            kill(starts[0].pid, SIGTERM);
            starts[0].endedByTest = true;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + kBurstPatience;
    bool running = true;
    while (running && std::chrono::steady_clock::now() < deadline) {
        running = false;
        for (ProgramStart& start : starts) {
            if (start.exitCode) {
                continue;
            }
            if (const std::optional<int> status =
                    test::WaitForChild(start.pid, std::chrono::milliseconds(0))) {
                start.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
                continue;
            }
            running = true;
            if (!start.endedByTest &&
                test::ReadFileBytes(start.trace).find(ShownLine(start)) != std::string::npos) {
                kill(start.pid, SIGTERM); // a window of its own: its job is shown
                start.endedByTest = true;
            }
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    std::string traces;
    for (ProgramStart& start : starts) {
        if (!start.exitCode) {
            test::FinishChild(start.pid, std::chrono::milliseconds(0));
        }
        traces += test::ReadFileBytes(start.trace);
    }
    ASSERT_FALSE(running) << "the starts did not all end within 90 s";
    for (const ProgramStart& start : starts) {
        EXPECT_EQ(start.exitCode, 0) << start.job << "\n" << test::ReadFileBytes(start.trace);
        EXPECT_EQ(Occurrences(traces, ShownLine(start)), 1u) << start.job << " is not shown exactly once";
    }
}

// The whole program: a window held up (stopped) past a later start's
// patience never lists that start's job once it runs again, since the start
// gave up and keeps it (the print agent starts it again); the next start's
// job is listed as always.
TEST(HandOffToWindow, AWindowHeldUpPastALaterStartsPatienceNeverListsItsJob) {
    test::TempDir dir;
    test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", dir.path());
    test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    test::ScopedEnv norvikHome("NORVIK_HOME", dir / "norvik/");
    test::ScopedEnv temp("TMPDIR", dir.path());
    ProgramStart first = StartProgram(dir.path(), 0);
    QElapsedTimer clock;
    clock.start();
    while (test::ReadFileBytes(first.trace).find(ShownLine(first)) == std::string::npos &&
           clock.elapsed() < kPatienceMs) {
        QThread::msleep(kEventSlice);
    }
    ASSERT_NE(test::ReadFileBytes(first.trace).find(ShownLine(first)), std::string::npos)
        << "the first window did not show its job within 30 s";

    ASSERT_EQ(kill(first.pid, SIGSTOP), 0);
    ProgramStart gaveUp;
    {
        test::ScopedEnv shortPatience("ORVANE_HAND_OVER_SECONDS", "1");
        gaveUp = StartProgram(dir.path(), 1);
        gaveUp.exitCode = test::FinishChild(gaveUp.pid, kPatience);
    }
    ASSERT_EQ(kill(first.pid, SIGCONT), 0);
    EXPECT_EQ(gaveUp.exitCode, kNotHandedOver) << test::ReadFileBytes(gaveUp.trace);

    ProgramStart next = StartProgram(dir.path(), 2);
    next.exitCode = test::FinishChild(next.pid, kPatience);
    EXPECT_EQ(next.exitCode, 0) << test::ReadFileBytes(next.trace);
    kill(first.pid, SIGTERM);
    EXPECT_EQ(test::FinishChild(first.pid, kPatience), 0) << "the first window did not end within 30 s";
    // The next job came after the one given up: by the time it is listed,
    // that one was settled.
    const std::string shown = test::ReadFileBytes(first.trace);
    EXPECT_EQ(Occurrences(shown, ShownLine(next)), 1u) << shown;
    EXPECT_EQ(Occurrences(shown, ShownLine(gaveUp)), 0u) << shown;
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
