// Every program's conventional command line (--help, --version, an unknown
// option), run as the real programs without a display; the man pages and
// the bash completions list what --help lists.
#include "platform/command_options.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Applies to each child process separately, so a program that opens a window and waits for input
// ends as a failed check and not as a hung test run.
constexpr auto kPromptly = std::chrono::seconds(30);

// The name serves three purposes: the file to run, the man page's base name and the word after
// "usage: " in the help text.
struct Program {
    std::string name;
    // Compared whole with standard output, line end included. It can't be derived from the name,
    // as Tidewatch's line shows.
    std::string versionLine;
};

// Adding a row puts the program under both the option checks and the man page check, so it also
// needs a page docs/man/<name>.1.
const Program kPrograms[] = {
    {"lumioui", "lumioui " ORVANE_TEST_VERSION "\n"},
    {"norvikui", "norvikui " ORVANE_TEST_VERSION "\n"},
    {"norvik-faxd", "norvik-faxd " ORVANE_TEST_VERSION "\n"},
    {"tidewatch", "Tidewatch " ORVANE_TEST_VERSION " (development build)\n"},
    {"orvane-printers", "orvane-printers " ORVANE_TEST_VERSION "\n"},
    {"orvane-print-agent", "orvane-print-agent " ORVANE_TEST_VERSION "\n"},
};

// The program with no display: a window would make it fail.
ProcessOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    // A full path, so the build under test runs and not a program of the same name on PATH.
    std::vector<std::string> argv = {std::string(test::kInstallDir) + "/" + program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Standard error is captured apart from standard output because the tests check which of the
    // two a text went to.
    ProcessOptions options{StreamMode::Null, StreamMode::Capture, StreamMode::CaptureApart};
    options.environmentChanges = {"QT_QPA_PLATFORM=none-such", "DISPLAY=", "WAYLAND_DISPLAY="};
    options.timeLimit = kPromptly;
    const ProcessOutcome outcome = RunProcessAndWait(argv, options);
    // These are EXPECT and not ASSERT because ASSERT returns without a value, which this function
    // can't do. The outcome therefore comes back after a failure too, and the callers' own checks
    // run on it.
    EXPECT_TRUE(outcome.started) << argv[0];
    EXPECT_FALSE(outcome.timedOut) << program << " did not end within " << kPromptly.count() << " s";
    return outcome;
}

// The options a text names: words that begin with "-" or "--" and a letter,
// standing on their own (not the dash inside "two-letter").
std::set<std::string> OptionsIn(const std::string& text) {
    // The second group is the option itself; the first is the line start or separator before it.
    // "[--to=PAGES]" gives "--to", since "=" ends the match. Letters must be lower case, so an
    // option spelt with capitals would go unnoticed.
    static const std::regex option(R"((^|[\s\[|(,"])(--?[a-z][a-z0-9]*(-[a-z0-9]+)*))");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator();
         ++it) {
        // The set drops repeats and sorts, so texts may name options in different orders and more
        // than once and still compare equal.
        options.insert((*it)[2]);
    }
    return options;
}

// A man page's source as the reader sees its words: "\-" is a dash, and the
// font changes (\fB, \fI, \fR, \fP) are no characters.
std::string ManPageWords(const std::string& source) {
    // "\fB\-\-help\fR" becomes "--help". If the font change stayed, the letter B would stand right
    // before the dash and OptionsIn would not see the option.
    return std::regex_replace(std::regex_replace(source, std::regex(R"(\\f[BIRP])"), ""),
                              std::regex(R"(\\-)"), "-");
}

// Used in failure messages only.
std::string Joined(const std::set<std::string>& words) {
    std::string joined;
    for (const auto& word : words) {
        joined += word + " ";
    }
    return joined;
}

TEST(ProgramCommandLine, EveryProgramAnswersHelpVersionAndAnUnknownOption) {
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string usage = "usage: " + program.name;

        const ProcessOutcome help = RunProgram(program.name, {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        // Searching backwards from position 0 can match only at the very start, so this means
        // "begins with the usage line".
        EXPECT_EQ(help.captured.rfind(usage, 0), 0u) << help.captured;
        EXPECT_EQ(help.capturedError, "");

        const ProcessOutcome version = RunProgram(program.name, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.captured, program.versionLine);
        EXPECT_EQ(version.capturedError, "");

        // One long and one short spelling; each must be named in the error and end the program
        // with status 2.
        for (const std::string unknown : {"--no-such-option", "-x"}) {
            const ProcessOutcome refused = RunProgram(program.name, {unknown});
            EXPECT_EQ(refused.exitCode, 2) << unknown;
            EXPECT_EQ(refused.captured, "") << unknown;
            EXPECT_NE(refused.capturedError.find(unknown), std::string::npos) << refused.capturedError;
            // The complete --help output must appear within the error text. An empty help text
            // would be found in anything, but the usage check above has failed by then.
            EXPECT_NE(refused.capturedError.find(help.captured), std::string::npos)
                << unknown << ": the usage follows on standard error: " << refused.capturedError;
        }
    }
}

TEST(ProgramCommandLine, EachManPageListsWhatHelpLists) {
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string page =
            test::ReadFileBytes(std::string(test::kSourceDir) + "/docs/man/" + program.name + ".1");
        // ASSERT leaves the whole test, so the programs after this one in the table are not
        // checked.
        ASSERT_FALSE(page.empty());
        const std::set<std::string> inHelp = OptionsIn(RunProgram(program.name, {"--help"}).captured);
        const std::set<std::string> inPage = OptionsIn(ManPageWords(page));
        // Without this, a help text and a page in which no options were recognised would compare
        // equal and pass.
        EXPECT_TRUE(inHelp.contains("--help") && inHelp.contains("--version")) << Joined(inHelp);
        EXPECT_EQ(inPage, inHelp) << "man page: " << Joined(inPage) << "\n--help: " << Joined(inHelp);
    }
}

// What the bash completion offers for a word that begins with "--".
std::set<std::string> CompletedOptions(const std::string& program) {
    const std::string script = std::string(test::kSourceDir) + "/docs/completion/" + program;
    ProcessOptions options{StreamMode::Null, StreamMode::Capture, StreamMode::CaptureApart};
    options.timeLimit = kPromptly;
    // After -c, "-" is $0, the script path $1 and the program $2. The shell sources the script,
    // asks complete -p which function is registered with -F, sets up the words as if "program --"
    // had been typed with the cursor on word 1, and prints the function's replies one per line.
    // The function is called without arguments, so it has to work from COMP_WORDS and COMP_CWORD.
    const ProcessOutcome outcome = RunProcessAndWait(
        {"/bin/bash", "-c",
         R"sh(source "$1" && function="$(complete -p "$2" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')" &&
            COMP_WORDS=("$2" --) COMP_CWORD=1 && "$function" && printf '%s\n' "${COMPREPLY[@]}")sh",
         "-", script, program},
        options);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.capturedError;
    // An offer such as "--to=" is reduced to "--to", which matches how the help text is read.
    return OptionsIn(outcome.captured);
}

TEST(ProgramCommandLine, TheBashCompletionsOfferWhatHelpLists) {
    for (const std::string program : {"lumioui", "norvik-faxd"}) {
        SCOPED_TRACE(program);
        std::set<std::string> longOptions;
        for (const auto& option : OptionsIn(RunProgram(program, {"--help"}).captured)) {
            // The completion was asked about a word beginning with "--", so single-dash options in
            // the help text are not expected from it.
            if (option.starts_with("--")) {
                longOptions.insert(option);
            }
        }
        EXPECT_EQ(CompletedOptions(program), longOptions);
    }
}

// One command line and what the reader must make of it. An empty error means it was accepted; with
// an error, given still holds the options read before the bad word.
struct ReadingCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<GivenOption> given;
    std::vector<std::string> operands;
    std::vector<std::string> handedThrough;
    std::string error;
};

TEST(ProgramCommandLine, TheSharedReaderTakesOptionsOperandsAndTheProgramsOwnWords) {
    // --to takes a value and --json is a switch. A word beginning with "/KEY=", or the word
    // -fromspooler, hands itself and everything after it through unread, even --help. The final
    // true allows operands.
    const CommandLineGrammar grammar{{{"--to", true}, {"--json", false}}, {"-fromspooler", "/KEY="}, true};
    // A value is simply the next word, even "--json"; a lone "-" is an operand; and "--" is
    // dropped while turning all later words into operands.
    const ReadingCase cases[] = {
        {"values both ways, operands anywhere",
         {"--to", "5", "a b.pdf", "--to=6,7", "--json", "-"},
         {{"--to", "5"}, {"--to", "6,7"}, {"--json", ""}},
         {"a b.pdf", "-"},
         {},
         ""},
        {"a value that looks like an option", {"--to", "--json"}, {{"--to", "--json"}}, {}, {}, ""},
        {"operands after --", {"--json", "--", "--to", "-x"}, {{"--json", ""}}, {"--to", "-x"}, {}, ""},
        {"the print agent's words",
         {"-fromspooler", "-pages", "2", "--help", "\"q\" 100%.ps"},
         {},
         {},
         {"-fromspooler", "-pages", "2", "--help", "\"q\" 100%.ps"},
         ""},
        {"an installer's key", {"/KEY=k -x", "-y"}, {}, {}, {"/KEY=k -x", "-y"}, ""},
        {"an unknown long option", {"--json", "--nope"}, {{"--json", ""}}, {}, {}, "unknown option --nope"},
        {"an unknown short option", {"-p"}, {}, {}, {}, "unknown option -p"},
        {"a missing value", {"--to"}, {}, {}, {}, "option --to needs a value"},
        {"a value for a switch", {"--json=yes"}, {}, {}, {}, "option --json takes no value"},
        {"help and version are always known",
         {"--help", "--version"},
         {{"--help", ""}, {"--version", ""}},
         {},
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandOptions read = ReadCommandOptions(c.arguments, grammar);
        EXPECT_EQ(read.given, c.given);
        EXPECT_EQ(read.operands, c.operands);
        EXPECT_EQ(read.handedThrough, c.handedThrough);
        EXPECT_EQ(read.error, c.error);
    }
    // The same reader with operands forbidden: a plain word becomes an error.
    EXPECT_EQ(ReadCommandOptions({"file"}, {{}, {}, false}).error, "unexpected argument file");
}

} // namespace
} // namespace orvane
