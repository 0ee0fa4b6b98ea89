/*
 * Checks the platform code mostly against the real system: command lines are joined and read back,
 * and child processes, mostly /bin/sh scripts, show by their exit code and output what reached
 * them. The process tests build on small helpers that swap standard input, set up a
 * pseudo-terminal, or poll /proc and file paths until a patience runs out. Runs that could hang
 * carry a time limit, and some also a stop flag raised by a watchdog or a second thread, so that a
 * failure ends with a message. Environment variables, standard streams and the message recorder
 * belong to the whole process and are changed through scoped objects, so the extent of a block and
 * the order of declarations matter.
 */
#include "platform/command_line.h"
#include "platform/install_folder.h"
#include "platform/message_service.h"
#include "platform/process_runner.h"
#include "platform/temp_folder.h"
#include "tests/support/stop_watchdog.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

TEST(CommandLine, RebuiltAsThePrintDriverWritesIt) {
    // An argument's form depends on its place and look: "/KEY=abc" in front stays bare, while
    // "/tmp/job.ps" is quoted even without a blank. A lone quote becomes four characters, the
    // opening one, the doubled one and the closing one; a backslash stays single.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-fromspooler", "-pages", "3", "/tmp/my job.ps"}, R"(-fromspooler -pages 3 "/tmp/my job.ps")"},
        {{"/KEY=abc", "-x"}, "/KEY=abc -x"},
        {{"/tmp/job.ps"}, R"("/tmp/job.ps")"},
        {{"-pages"}, "-pages"},
        {{}, ""},
        // A quote in a path or title is written twice; nothing else changes.
        {{"-fromspooler", "-pages", "1", "/tmp/job\"1.ps"}, R"(-fromspooler -pages 1 "/tmp/job""1.ps")"},
        {{"\"", "100% \xc3\xa9t\xc3\xa9 \\ x"}, "\"\"\"\" \"100% \xc3\xa9t\xc3\xa9 \\ x\""},
        // After the page count come the path and title, quoted even when they
        // begin like a switch.
        {{"-fromspooler", "-pages", "1", "-draft.ps", "/KEY=x"},
         R"(-fromspooler -pages 1 "-draft.ps" "/KEY=x")"},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(JoinCommandLine(arguments), expected);
    }
    // The program path passed in takes the place of argv[0], so "norvikui" alone does not appear
    // in the result, and the path is quoted although it holds no blank.
    const char* argv[] = {"norvikui", "-fromspooler", "-pages", "2", "/tmp/doc.ps", "Memo"};
    EXPECT_EQ(CommandLineWithProgram("/opt/orvane/norvikui", 6, argv),
              R"("/opt/orvane/norvikui" -fromspooler -pages 2 "/tmp/doc.ps" "Memo")");
}

TEST(CommandLine, EveryArgumentReadsBackWhole) {
    const std::string arguments[] = {
        "/tmp/job\"1.ps",
        "\"",
        "\"\"",
        "ends with a quote\"",
        "\"starts",
        "a \" b",
        "",
        "  blanks  ",
        "100%d %s",
        "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac",
        "back\\slash\\\"",
    };
    // The empty argument and those made of quotes are the hard ones: a pair of quotes is either an
    // empty argument or, inside one, a single typed quote, and the reader has to tell them apart.
    for (const auto& argument : arguments) {
        const std::string line = JoinCommandLine({"-fromspooler", "-pages", "2", argument, "Title \"x\""});
        // The switches and the page count are written bare, so the first quote in the line opens
        // the argument. For an argument of one quote it stands at 22, the four quotes fill 22 to
        // 25, the end is 26 and the title opens at 27.
        const std::size_t opening = line.find('"');
        const auto path = ReadQuotedArgument(line, opening);
        ASSERT_TRUE(path.has_value()) << line;
        EXPECT_EQ(path->text, argument) << line;
        // The end is the position just past the closing quote; one more steps over the single
        // blank between two arguments.
        const auto title = ReadQuotedArgument(line, path->end + 1);
        ASSERT_TRUE(title.has_value()) << line;
        EXPECT_EQ(title->text, "Title \"x\"") << line;
        EXPECT_EQ(title->end, line.size());
    }
}

TEST(CommandLine, AQuotedArgumentWhoseEndCannotBeToldIsNotRead) {
    // A closing quote counts only where the argument can end. In the first line the quote after
    // "job" is followed by "1", so it is neither doubled nor an end, and the whole argument is
    // refused instead of being cut to "/tmp/job".
    const std::string lines[] = {
        R"("/tmp/job"1.ps")", // a lone quote inside
        R"("/tmp/unclosed.ps)",
        R"("/tmp/a"x)",
        R"(")",
    };
    for (const auto& line : lines) {
        EXPECT_FALSE(ReadQuotedArgument(line, 0).has_value()) << line;
    }
    // The position given must be that of an opening quote; the reader does not search ahead for
    // one.
    EXPECT_FALSE(ReadQuotedArgument("no quote", 0).has_value());
}

TEST(InstallFolder, FolderOfTheProgramWithTrailingSlash) {
    EXPECT_EQ(InstallFolderOf("/opt/orvane/bin/lumioui"), "/opt/orvane/bin/");
    // Without a slash there is no folder to cut out, and the name comes back unchanged, with no
    // slash added.
    EXPECT_EQ(InstallFolderOf("lumioui"), "lumioui");
    const std::string own = GetProgramPath();
    ASSERT_FALSE(own.empty());
    // The folder plus the file name must give the full path again, which holds wherever the test
    // program was built.
    EXPECT_EQ(GetInstallFolder() + own.substr(own.rfind('/') + 1), own);
    EXPECT_EQ(GetInstallFolder().back(), '/');
}

TEST(TempFolder, FromTmpdirWithTrailingSlash) {
    {
        // The inner block ends this setting before the next one for the same variable is made.
        test::ScopedEnv tmp("TMPDIR", "/var/tmp/orvane");
        EXPECT_EQ(GetTempFolder(), "/var/tmp/orvane/");
    }
    // An empty TMPDIR counts as none, so the result is /tmp/ and not a lone slash.
    test::ScopedEnv empty("TMPDIR", "");
    EXPECT_EQ(GetTempFolder(), "/tmp/");
}

TEST(ProcessRunner, StartsWithoutShellAndReportsTheOutcome) {
    // Blanks, quotes and shell characters reach the program as one argument each.
    const auto passed = RunProcessAndWait(
        {"/bin/sh", "-c", R"(test "$1" = 'a b "c" ;$(x)' && test $# = 1)", "sh", R"(a b "c" ;$(x))"});
    // The script itself compares $1 and $#, so an argument that was split or expanded on the way
    // gives a non-zero exit code. The "sh" after the script becomes $0, which makes the next
    // argument $1.
    EXPECT_TRUE(passed.started);
    EXPECT_EQ(passed.exitCode, 0);

    const auto failed = RunProcessAndWait({"/bin/sh", "-c", "exit 7"});
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitCode, 7);

    // A program that cannot be executed is told apart from one that ran and failed: started is
    // false and startError holds the errno value.
    const auto missing = RunProcessAndWait({"/nonexistent/program"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.startError, ENOENT);

    test::TempDir dir;
    const std::string notExecutable = dir / "gs";
    test::WriteFileBytes(notExecutable, "#!/bin/sh\nexit 0\n");
    // With no execute bit set at all, even root cannot run the file, so the result does not depend
    // on the user running the tests.
    chmod(notExecutable.c_str(), 0600);
    EXPECT_FALSE(RunProcessAndWait({notExecutable}).started);

    EXPECT_FALSE(RunProcessAndWait({}).started);
}

TEST(ProcessRunner, StreamsCanBeSilenced) {
    const std::vector<std::string> talk = {"/bin/sh", "-c", "echo out; echo err >&2"};
    test::StreamCapture inheritedOut(STDOUT_FILENO);
    test::StreamCapture inheritedErr(STDERR_FILENO);
    // With default options the child writes to this process's own streams, which the two captures
    // have taken over.
    EXPECT_EQ(RunProcessAndWait(talk).exitCode, 0);
    EXPECT_EQ(inheritedOut.Take(), "out\n");
    EXPECT_EQ(inheritedErr.Take(), "err\n");

    test::StreamCapture silencedOut(STDOUT_FILENO);
    test::StreamCapture silencedErr(STDERR_FILENO);
    // The three modes stand for input, output and error, in that order.
    EXPECT_EQ(RunProcessAndWait(talk, {StreamMode::Null, StreamMode::Null, StreamMode::Null}).exitCode, 0);
    EXPECT_EQ(silencedOut.Take(), "");
    EXPECT_EQ(silencedErr.Take(), "");
}

TEST(ProcessRunner, EnvironmentChangesReplaceOrAddSettings) {
    test::ScopedEnv kept{"ORVANE_KEPT", "as it was"};
    test::ScopedEnv replaced{"ORVANE_REPLACED", "old"};
    // Each entry is NAME=value and splits at its first equals sign, so ORVANE_ADDED gets the value
    // "a=b". The last field the script prints counts the ORVANE_REPLACED lines, where 1 means that
    // the old value is not listed beside the new one.
    ProcessOptions options{StreamMode::Null,
                           StreamMode::Capture,
                           StreamMode::Inherit,
                           {"ORVANE_REPLACED=new value", "ORVANE_ADDED=a=b"}};
    const auto seen = RunProcessAndWait(
        {"/bin/sh", "-c",
         R"sh(printf '%s|%s|%s|%s' "$ORVANE_KEPT" "$ORVANE_REPLACED" "$ORVANE_ADDED" "$(env | grep -c '^ORVANE_REPLACED=')")sh"},
        options);
    EXPECT_EQ(seen.captured, "as it was|new value|a=b|1");
}

TEST(ProcessRunner, TheErrorStreamCanBeCapturedApart) {
    // A line half written to the output when the error comes stays whole:
    // the error is not in it.
    const std::string big(100000, 'x'); // more than a pipe holds, less than an argument may
    // The 100000 bytes exceed the 65536 that a Linux pipe holds by default, so the child blocks in
    // printf until its output is read. A caller that waited for the exit before reading would wait
    // for ever.
    const auto outcome = RunProcessAndWait(
        {"/bin/sh", "-c",
         "printf 'request id is 1 (group id 1) for '; echo 'an error' >&2; printf %s \"$1\"; echo host", "sh",
         big},
        {StreamMode::Null, StreamMode::Capture, StreamMode::CaptureApart});
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.captured, "request id is 1 (group id 1) for " + big + "host\n");
    EXPECT_EQ(outcome.capturedError, "an error\n");
}

// Puts `text` on this process's standard input for the guard's lifetime.
class ScopedStandardInput {
public:
    // The whole text is written before anyone reads it, so it must fit into the pipe, or the write
    // blocks. If no pipe can be made, standard input stays as it was and the destructor's restore
    // changes nothing.
    explicit ScopedStandardInput(const std::string& text) : saved_(dup(STDIN_FILENO)) {
        int ends[2];
        if (pipe(ends) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // The write end must be closed here, or a reader would wait for more after the text
        // instead of reaching its end.
        close(ends[1]);
        dup2(ends[0], STDIN_FILENO);
        // Descriptor 0 now refers to the read end, so the extra descriptor can go.
        close(ends[0]);
    }
    ~ScopedStandardInput() {
        // Putting the saved descriptor back over 0 also closes the pipe's read end there, and with
        // it any text left unread.
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

TEST(ProcessRunner, StandardInputIsInheritedOrEmpty) {
    const std::vector<std::string> readsHello = {"/bin/sh", "-c", R"(read line && test "$line" = hello)"};
    {
        ScopedStandardInput input("hello\n");
        EXPECT_EQ(RunProcessAndWait(readsHello).exitCode, 0) << "the child reads the caller's input";
    }
    {
        // The same text waits on this process's input, but with Null the shell's read meets the
        // end at once and returns 1, which skips the comparison and becomes the exit code.
        ScopedStandardInput input("hello\n");
        EXPECT_EQ(RunProcessAndWait(readsHello, {StreamMode::Null, StreamMode::Inherit, StreamMode::Inherit})
                      .exitCode,
                  1)
            << "the child reads nothing at all";
    }
}

TEST(ProcessRunner, AGivenTextIsTheChildsWholeInput) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> argv;
        bool started;
        std::string captured;
    };
    // An empty text still gives the child an input, one that ends at once, so read returns 1. The
    // last two rows fix the limit: 65536 bytes arrive whole, while 65537 are refused before the
    // program starts.
    const Case cases[] = {
        {"a password line of any bytes",
         std::string("pa\xC3\xA9 \"w\" \0rd\n", 12),
         {"/bin/cat"},
         true,
         std::string("pa\xC3\xA9 \"w\" \0rd\n", 12)},
        {"nothing at all", "", {"/bin/sh", "-c", "read line; echo \"read $?\""}, true, "read 1\n"},
        {"the largest text", std::string(65536, 'x'), {"/usr/bin/wc", "-c"}, true, "65536\n"},
        {"one byte more is not started", std::string(65537, 'x'), {"/usr/bin/wc", "-c"}, false, ""},
    };
    for (const Case& c : cases) {
        ProcessOptions options{StreamMode::Text, StreamMode::Capture, StreamMode::Inherit};
        options.inputText = c.text;
        options.timeLimit = std::chrono::milliseconds(60000);
        const ProcessOutcome outcome = RunProcessAndWait(c.argv, options);
        EXPECT_EQ(outcome.started, c.started) << c.what;
        EXPECT_EQ(outcome.captured, c.captured) << c.what;
        // A refused text is reported like a failed start, with E2BIG as the reason.
        if (!c.started) {
            EXPECT_EQ(outcome.startError, E2BIG) << c.what;
        }
    }
}

// Whether a child run with `input` can open a terminal, asked from a
// process whose controlling terminal is a new pseudo-terminal: 0 when it
// can, 1 when it cannot, another value when the question could not be asked.
int OpensATerminalFromOne(StreamMode input) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process itself.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return 10;
    }
    const std::string slave = ptsname(master);
    // The question needs a session of its own, and a process cannot leave its session without
    // losing its terminal, so a forked copy asks it and answers by its exit code.
    const pid_t pid = fork();
    if (pid == 0) {
        // A session leader without a terminal takes the first one it opens.
        if (setsid() < 0 || open(slave.c_str(), O_RDWR) < 0) {
            // The copy leaves with _exit, so that it neither goes on with the remaining tests nor
            // runs the exit handlers of the test program.
            _exit(11);
        }
        ProcessOptions options{input, StreamMode::Null, StreamMode::Null};
        options.timeLimit = std::chrono::milliseconds(60000);
        // /dev/tty stands for the controlling terminal of whoever opens it. Without one the
        // redirection fails, and the shell ends with a non-zero code, which is reported as 1.
        const ProcessOutcome outcome = RunProcessAndWait({"/bin/sh", "-c", "exec 3</dev/tty"}, options);
        _exit(!outcome.started ? 12 : outcome.exitCode == 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork gives -1, which waitpid would take as "any child"; the check on pid prevents
    // that.
    const bool ended = pid > 0 && waitpid(pid, &status, 0) == pid;
    // The master stays open until the copy has ended, since closing it hangs up the terminal the
    // copy is using.
    close(master);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : 13;
}

TEST(ProcessRunner, AChildGivenATextHasNoTerminalToReadInstead) {
    // This run is the control: it shows that the terminal can be opened in this set-up, so that
    // the 1 expected below comes from the input mode.
    EXPECT_EQ(OpensATerminalFromOne(StreamMode::Null), 0) << "a child of an ordinary run shares the terminal";
    EXPECT_EQ(OpensATerminalFromOne(StreamMode::Text), 1)
        << "a program given its input as a text (a password) would read the terminal instead";
}

// The limits of bounded runs: short ones for children that never end, and
// a patience far beyond anything a loaded machine needs to start a shell,
// after which the test gives up on a run instead of hanging.
constexpr std::chrono::milliseconds kShortLimit{300};
constexpr std::chrono::milliseconds kGenerousLimit{60000};
constexpr std::chrono::milliseconds kRescuePatience{60000};
constexpr std::chrono::milliseconds kLookAgain{20};

// Whether `pid` has ended (gone, or a zombie nobody reaped yet) within
// `patience`.
bool ProcessEnds(const std::string& pid, std::chrono::milliseconds patience) {
    // The steady clock keeps the patience right when the system time is changed during a run.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        // The state letter follows the program name, which stands in parentheses, hence the search
        // for ") Z ". The zombie case matters for orphans: whoever inherits them may reap them
        // late or not at all.
        if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
}

// Looks before it checks the time, so a patience of zero still gives one look. A true result says
// only that the file exists, not that its content is complete.
bool FileAppears(const std::string& path, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!test::FileExists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    return true;
}

TEST(ProcessRunner, AChildPastItsTimeLimitIsKilledWithWhatItStarted) {
    struct Case {
        const char* what;
        const char* script;
        StreamMode output;
        int exitCode;
    };
    // The exit code is that of the direct child: -1 when it was killed at the limit, 0 for the
    // shell that had ended by itself, although that run counts as timed out as well.
    const Case cases[] = {
        {"a child that sleeps for ever", "exec sleep 1000", StreamMode::Null, -1},
        // The shell ends at once, but its grandchild keeps the output pipe:
        // the read must end at the limit too, and the grandchild with it.
        {"a grandchild that keeps the pipe", "sleep 1000 & echo $!", StreamMode::Capture, 0},
    };
    for (const auto& c : cases) {
        // The watchdog's flag serves as the run's stop flag. Should the 300 ms limit not work, the
        // flag ends the run after 60 s and Finish() tells that it was needed.
        test::StopWatchdog watchdog(kRescuePatience);
        const auto outcome = RunProcessAndWait(
            {"/bin/sh", "-c", c.script},
            {StreamMode::Null, c.output, StreamMode::Inherit, {}, kShortLimit, watchdog.flag()});
        ASSERT_FALSE(watchdog.Finish()) << c.what << ": the run did not end by its limit within 60 s";
        EXPECT_TRUE(outcome.started) << c.what;
        EXPECT_TRUE(outcome.timedOut) << c.what;
        EXPECT_FALSE(outcome.abandoned) << c.what;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
        // Only the script with captured output prints a pid, that of the sleep it left in the
        // background.
        if (c.output == StreamMode::Capture) {
            const std::string grandchild = outcome.captured.substr(0, outcome.captured.find('\n'));
            ASSERT_FALSE(grandchild.empty()) << c.what << ": it wrote no pid";
            EXPECT_TRUE(ProcessEnds(grandchild, kRescuePatience))
                << c.what << ": the grandchild " << grandchild << " still runs 60 s after the limit";
        }
    }
}

TEST(ProcessRunner, AChildThatEndsWithinItsLimitIsAnOrdinaryRun) {
    struct Case {
        const char* script;
        int exitCode;
        const char* captured;
    };
    // The second script writes only after a pause, so its text is lost if reading stops before the
    // child has ended.
    const Case cases[] = {
        {"echo done; exit 3", 3, "done\n"},
        {"sleep 0.3; printf 'late but in time'", 0, "late but in time"},
    };
    for (const auto& c : cases) {
        // A flag that is watched but not raised must leave the result as it would be without one.
        const std::atomic<bool> neverStopped{false};
        const auto outcome = RunProcessAndWait(
            {"/bin/sh", "-c", c.script},
            {StreamMode::Null, StreamMode::Capture, StreamMode::Inherit, {}, kGenerousLimit, &neverStopped});
        EXPECT_TRUE(outcome.started) << c.script;
        EXPECT_FALSE(outcome.timedOut) << c.script;
        EXPECT_FALSE(outcome.abandoned) << c.script;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(outcome.captured, c.captured) << c.script;
    }
}

TEST(ProcessRunner, AStopFlagAbandonsTheRunLongBeforeItsLimit) {
    test::TempDir dir;
    const std::string ready = dir / "child runs";
    std::atomic<bool> stop{false};
    bool childRan = false;
    // The flag is raised only once the child's file exists, so a running program is abandoned and
    // not one still being started. It is raised even if the file does not appear, so the run ends
    // after about 60 s and not at its limit of 120 s.
    std::thread stopper([&] {
        childRan = FileAppears(ready, kRescuePatience);
        stop = true;
    });
    // The limit is only the test's way out should the flag be ignored.
    const auto outcome = RunProcessAndWait(
        {"/bin/sh", "-c", "echo > \"$1\"; exec sleep 1000", "sh", ready},
        {StreamMode::Null, StreamMode::Null, StreamMode::Inherit, {}, 2 * kRescuePatience, &stop});
    // childRan is a plain bool written by the other thread, so it may be read only after the join.
    stopper.join();
    ASSERT_TRUE(childRan) << "the child did not start within 60 s";
    EXPECT_TRUE(outcome.abandoned) << "the run was not abandoned: it ran to its limit of 120 s";
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, -1);
}

TEST(ProcessRunner, APreparedProgramStartsBeforeItsInputAndIsBoundedFromIt) {
    test::TempDir dir;
    const std::string ready = dir / "started \"q\" 100%";
    // The constructor starts the program. The script writes its file before it reads a line, so
    // the file seen below, ahead of Run(), proves the early start.
    PreparedProcess prepared(
        {"/bin/sh", "-c", "echo $$ > \"$1\"; read line; echo \"got $line\"; exit 4", "sh", ready},
        {StreamMode::Null, StreamMode::Capture, StreamMode::Inherit, {}, kGenerousLimit});
    ASSERT_TRUE(prepared.started());
    ASSERT_TRUE(FileAppears(ready, kRescuePatience)) << "the prepared program did not start within 60 s";
    // The program reads the text given here, although the options name Null as its input mode.
    const ProcessOutcome outcome = prepared.Run("the text\n");
    EXPECT_EQ(outcome.captured, "got the text\n");
    EXPECT_EQ(outcome.exitCode, 4);
    EXPECT_FALSE(outcome.timedOut);

    // Its limit runs from the text's hand-over, and past it the program is killed.
    test::StopWatchdog watchdog(kRescuePatience);
    // The script sleeps only after it has read its line, so the 300 ms limit has to end a program
    // that already has its input.
    PreparedProcess endless(
        {"/bin/sh", "-c", "read line; exec sleep 1000"},
        {StreamMode::Null, StreamMode::Null, StreamMode::Inherit, {}, kShortLimit, watchdog.flag()});
    const ProcessOutcome limited = endless.Run("go\n");
    ASSERT_FALSE(watchdog.Finish()) << "the prepared run did not end by its limit within 60 s";
    EXPECT_TRUE(limited.timedOut);
    EXPECT_EQ(limited.exitCode, -1);

    // One never run goes with its object.
    const std::string unused = dir / "unused";
    std::string pid;
    {
        // The pid goes to a partial file that is then renamed, so the awaited path appears with
        // its content complete. Writing to it directly would create it empty first, and the test
        // could read no pid.
        PreparedProcess never({"/bin/sh", "-c",
                               "echo $$ > \"$1.partial\"; mv \"$1.partial\" \"$1\"; exec sleep 1000", "sh",
                               unused},
                              {StreamMode::Null, StreamMode::Null, StreamMode::Inherit});
        ASSERT_TRUE(FileAppears(unused, kRescuePatience)) << "the unused program did not start within 60 s";
        pid = test::ReadFileBytes(unused);
        // The line break must go, as the pid becomes part of a path under /proc.
        pid = pid.substr(0, pid.find('\n'));
    }
    // The block has closed, so the object's destructor has already run and the program must be
    // gone without Run() having been called.
    EXPECT_TRUE(ProcessEnds(pid, kRescuePatience))
        << "the program never run still runs 60 s after its object";
}

TEST(MessageService, RecorderSeesEveryMessageAndRestoresThePrevious) {
    ScopedMessageRecorder outer;
    {
        ScopedMessageRecorder inner;
        // The recorder answers in place of a user, and ShowMessage returns that answer to its
        // caller.
        inner.answer = MessageAnswer::Cancel;
        EXPECT_EQ(ShowMessage("Fax", "File missing. Please reinstall the software", MessageIcon::Warning,
                              MessageButtons::OkCancel),
                  MessageAnswer::Cancel);
        ASSERT_EQ(inner.shown.size(), 1u);
        EXPECT_EQ(inner.shown[0].caption, "Fax");
        EXPECT_EQ(inner.shown[0].text, "File missing. Please reinstall the software");
        EXPECT_EQ(inner.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(inner.shown[0].buttons, MessageButtons::OkCancel);
    }
    ShowMessage("Orvane", "second", MessageIcon::Error);
    // A count of one shows both sides of the nesting: the inner recorder's message did not reach
    // the outer one, and the outer one receives messages again once the inner is gone.
    ASSERT_EQ(outer.shown.size(), 1u);
    EXPECT_EQ(outer.shown[0].text, "second");
}

} // namespace
} // namespace orvane
