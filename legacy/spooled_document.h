#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A print job handed to NorvikUI: the print driver's command line
// "-fromspooler -pages N \"path\" \"title\"", with anything before "-pages "
// (a quoted program path, other switches) playing no part.
struct SpooledDocument {
    std::string pageCountText; // blanks removed: " 1 2 " gives "12"
    int pageCount = 0;         // its leading decimal digits; 0 without any
    std::string path;
    std::string title;
};

// The document a command line names. nullopt when it has no "-fromspooler"
// (a start by hand), or when "-pages " or either quoted argument is missing
// or its end cannot be told (quotes inside are written twice): such a line
// adds nothing rather than a wrong path or title.
std::optional<SpooledDocument> ParseSpooledDocument(const std::string& commandLine);

// The line the documents list shows: "3p  | Memo".
std::string DocumentLine(const SpooledDocument& document);

// The three documents lists, only ever appended to: page-count text, path
// and title of every job handed over, in the order they arrived.
struct DocumentsLists {
    std::vector<std::string> pageCounts;
    std::vector<std::string> paths;
    std::vector<std::string> titles;
    SpooledDocument last; // the most recent job
    // The check list the window shows: one line per job (DocumentLine), each
    // checked when it arrives; the newest is the selected one (-1: none).
    std::vector<std::string> lines;
    std::vector<bool> checked;
    int selected = -1;
};

// Appends the job of `commandLine` to the lists, adds its line checked and
// selects it, and writes one trace line
// (page count, path, title) to the standard error stream. Returns 1 when a
// job was appended, 0 otherwise (a line it cannot read is traced too).
int AddSpooledDocument(const std::string& commandLine, DocumentsLists& lists);

} // namespace orvane
