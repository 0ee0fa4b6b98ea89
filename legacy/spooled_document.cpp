/*
 * Takes a print job's command line apart and appends the job to the documents lists.
 * ParseSpooledDocument works from left to right: after "-pages " the next double quote opens the
 * path, and the next one past the path opens the title; the text between the switch and the path
 * is the page count. AddSpooledDocument touches the lists only once the whole line has been read,
 * so one index means the same job in each of its vectors.
 */
#include "spooled_document.h"

#include "legacy/trace.h"
#include "platform/command_line.h"

#include <cstdio>

namespace orvane {

namespace {

constexpr const char* kSpoolerSwitch = "-fromspooler";
constexpr const char* kPagesSwitch = "-pages ";
// The length of kPagesSwitch with its trailing blank; the two must change together.
constexpr std::size_t kPagesSwitchLength = 7;
constexpr const char* kLineAfterPageCount = "p  | ";
constexpr const char* kWhiteSpace = " \t\r\n";

// White space goes at both ends, but inside only blanks do: a tab between digits stays, and
// LeadingDecimal stops there.
std::string PageCountField(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        return {};
    }
    const std::string trimmed = text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
    std::string withoutBlanks;
    for (const char c : trimmed) {
        if (c != ' ') {
            withoutBlanks += c;
        }
    }
    return withoutBlanks;
}

int LeadingDecimal(const std::string& text) {
    constexpr int kLargestCount = 1'000'000'000;
    // Wide enough for one more digit after any value below the cap: ten
    // digits do not fit an int.
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        // Checked after each digit, so the value never outgrows the int returned: "9999999999"
        // passes nine digits and yields 1000000000 at the tenth.
        if (value >= kLargestCount) {
            return kLargestCount;
        }
    }
    return static_cast<int>(value);
}

} // namespace

std::optional<SpooledDocument> ParseSpooledDocument(const std::string& commandLine) {
    if (commandLine.find(kSpoolerSwitch) == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t pages = commandLine.find(kPagesSwitch);
    if (pages == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t pathQuote = commandLine.find('"', pages);
    if (pathQuote == std::string::npos) {
        return std::nullopt;
    }
    const auto path = ReadQuotedArgument(commandLine, pathQuote);
    if (!path) {
        return std::nullopt;
    }
    // The path's end lies past its closing quote, so that quote cannot be mistaken for the title's
    // opening one.
    const std::size_t titleQuote = commandLine.find('"', path->end);
    if (titleQuote == std::string::npos) {
        return std::nullopt;
    }
    const auto title = ReadQuotedArgument(commandLine, titleQuote);
    if (!title) {
        return std::nullopt;
    }
    SpooledDocument document;
    // The switch holds no quote, so the length cannot go below zero. In "-pages 3 "a" "b"" the
    // path opens at 9, and 9 - 0 - 7 leaves "3 ", trimmed to "3".
    document.pageCountText = PageCountField(
        commandLine.substr(pages + kPagesSwitchLength, pathQuote - pages - kPagesSwitchLength));
    document.pageCount = LeadingDecimal(document.pageCountText);
    document.path = path->text;
    document.title = title->text;
    return document;
}

std::string DocumentLine(const SpooledDocument& document) {
    return document.pageCountText + kLineAfterPageCount + document.title;
}

int AddSpooledDocument(const std::string& commandLine, DocumentsLists& lists) {
    // Asked here as well as in the parser, so that a start by hand stays silent and only an
    // unreadable job is traced.
    if (commandLine.find(kSpoolerSwitch) == std::string::npos) {
        return 0;
    }
    const std::optional<SpooledDocument> document = ParseSpooledDocument(commandLine);
    if (!document) {
        NorvikTrace("a print job's command line could not be read; nothing added");
        return 0;
    }
    lists.pageCounts.push_back(document->pageCountText);
    lists.paths.push_back(document->path);
    lists.titles.push_back(document->title);
    lists.last = *document;
    lists.lines.push_back(DocumentLine(*document));
    lists.checked.push_back(true);
    // Taken after the push, so it is the new line's index: 0 for the first job.
    lists.selected = static_cast<int>(lists.lines.size()) - 1;
    NorvikTrace("document added: " + std::to_string(document->pageCount) + " pages, path " + document->path +
                ", title " + document->title);
    return 1;
}

} // namespace orvane
