// The front-ends' command lines: how the print agent's argument vector
// becomes one command line (JoinCommandLine, ReadQuotedArgument), how
// LumioUI finds its document in it (ExtractFileArgument) and how NorvikUI
// adds a job from it (AddSpooledDocument). The first byte picks the check;
// the texts before NULs are paths and titles, which like real arguments
// hold any bytes but NUL.
#include "cloudclient/startup.h"
#include "fuzz/fuzz_support.h"
#include "legacy/spooled_document.h"
#include "platform/command_line.h"
#include "printing/spooled_jobs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::FuzzInput;
using orvane::fuzz::QuietTraces;

enum Line : unsigned {
    AnyLumioLine,
    LumioJob,
    LumioByHand,
    AnyNorvikLine,
    NorvikJob,
    QuotedArgument,
    AnyQuotedArgument,
    LineCount
};

constexpr const char* kWhiteSpace = " \t\r\n\v\f";
constexpr const char* kLumioProgram = "/opt/orvane/lumioui";
// An install folder with a blank, as the hand-off writes it first.
constexpr const char* kNorvikProgram = "/opt/orvane fax/norvikui";

std::string Trimmed(const std::string& text) {
    return orvane::fuzz::Trimmed(text, kWhiteSpace);
}

std::vector<const char*> ArgvOf(const std::vector<std::string>& command) {
    std::vector<const char*> argv;
    for (const auto& argument : command) {
        argv.push_back(argument.c_str());
    }
    return argv;
}

// What a program's main makes of the vector the print agent starts it with.
std::string LineOfProgram(const std::vector<std::string>& command) {
    const auto argv = ArgvOf(command);
    return orvane::CommandLineFromArgv(static_cast<int>(argv.size()), argv.data());
}

// What a second start hands to the first: the same, its program path first.
std::string HandOffLine(const std::vector<std::string>& command) {
    const auto argv = ArgvOf(command);
    return orvane::CommandLineWithProgram(command.front(), static_cast<int>(argv.size()), argv.data());
}

void CheckAnyLumioLine(const std::string& line) {
    const std::string file = orvane::ExtractFileArgument(line);
    Check(file.size() <= line.size(), "the file argument is never longer than the command line");
    Check(file == Trimmed(file), "the file argument is trimmed of white space");
}

// The print agent's job reaches LumioUI whole: the path as the spool made
// it, whatever bytes it holds.
void CheckLumioJob(int pages, const std::string& path) {
    orvane::SpooledJob job;
    job.program = "lumioui";
    job.dataPath = path;
    const std::string line = LineOfProgram(orvane::FrontEndCommandLine(job, pages, kLumioProgram));
    Check(orvane::ExtractFileArgument(line) == Trimmed(path), "a spooled job's path reaches LumioUI whole");
}

// A path typed by hand ("lumioui 'my file.pdf'") is the file itself.
void CheckLumioByHand(const std::string& path) {
    if (Contains(path, "-fromspooler")) {
        return; // a spooler's line, not a path
    }
    const std::string line = LineOfProgram({kLumioProgram, path});
    Check(orvane::ExtractFileArgument(line) == Trimmed(path), "a path given by hand is the file");
}

void CheckAnyNorvikLine(const std::string& line) {
    orvane::DocumentsLists lists;
    int added = 0;
    {
        const QuietTraces quiet;
        added = orvane::AddSpooledDocument(line, lists);
    }
    Check(added == 0 || added == 1, "a line adds one job or none");
    const std::size_t jobs = static_cast<std::size_t>(added);
    Check(lists.paths.size() == jobs && lists.titles.size() == jobs && lists.pageCounts.size() == jobs &&
              lists.lines.size() == jobs && lists.checked.size() == jobs,
          "the documents lists grow together");
    Check(lists.selected == added - 1, "the newest job is the selected one");
    if (added == 1) {
        Check(lists.checked.front(), "a new job is checked");
        Check(!Contains(lists.last.pageCountText, " "), "the page count text has no blanks");
        Check(lists.last.pageCount >= 0, "a page count is never negative");
    }
}

// The print agent's job reaches NorvikUI whole, on a first start and when a
// second start hands it to the first: path and title of any bytes.
void CheckNorvikJob(int pages, const std::string& path, const std::string& title) {
    orvane::SpooledJob job;
    job.program = "norvikui";
    job.dataPath = path;
    job.title = title;
    const std::vector<std::string> command = orvane::FrontEndCommandLine(job, pages, kNorvikProgram);
    for (const std::string& line : {LineOfProgram(command), HandOffLine(command)}) {
        orvane::DocumentsLists lists;
        int added = 0;
        {
            const QuietTraces quiet;
            added = orvane::AddSpooledDocument(line, lists);
        }
        Check(added == 1, "a spooled job's line adds its job");
        Check(lists.last.path == path, "a spooled job's path reaches NorvikUI whole");
        Check(lists.last.title == title, "a spooled job's title reaches NorvikUI whole");
        Check(lists.last.pageCount == pages && lists.last.pageCountText == std::to_string(pages),
              "a spooled job's page count reaches NorvikUI");
    }
}

void CheckQuotedArgument(const std::string& text) {
    const std::string quoted = orvane::QuoteArgument(text);
    const auto argument = orvane::ReadQuotedArgument(quoted, 0);
    Check(argument && argument->text == text && argument->end == quoted.size(),
          "a quoted argument reads back whole");
}

void CheckAnyQuotedArgument(const std::string& line, std::size_t opening) {
    const auto argument = orvane::ReadQuotedArgument(line, opening);
    if (!argument) {
        return;
    }
    Check(opening < line.size() && line[opening] == '"', "an argument opens at a quote");
    Check(argument->end > opening && argument->end <= line.size() && line[argument->end - 1] == '"',
          "an argument ends just past a quote of the line");
    Check(argument->end == line.size() || line[argument->end] == ' ',
          "an argument ends at a blank or the end");
    Check(argument->text.size() < argument->end - opening, "an argument is shorter than its quoted form");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const unsigned line = input.Choice(LineCount);
    const int pages = input.Uint16();
    switch (line) {
    case AnyLumioLine:
        CheckAnyLumioLine(input.Rest());
        break;
    case LumioJob:
        CheckLumioJob(pages, input.Text());
        break;
    case LumioByHand:
        CheckLumioByHand(input.Text());
        break;
    case AnyNorvikLine:
        CheckAnyNorvikLine(input.Rest());
        break;
    case NorvikJob: {
        const std::string path = input.Text();
        CheckNorvikJob(pages, path, input.Text());
        break;
    }
    case QuotedArgument:
        CheckQuotedArgument(input.Rest());
        break;
    default:
        CheckAnyQuotedArgument(input.Rest(), static_cast<std::size_t>(pages));
        break;
    }
    return 0;
}
