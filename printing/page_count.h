#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace orvane {

// Long enough for a large but healthy document to be drawn on a slow
// machine; a document that takes longer is taken to never end.
inline constexpr std::chrono::milliseconds kPageCountTimeLimit{60000};

struct PageCountOptions {
    // How long each counting program (pdfinfo, Ghostscript) may run.
    std::chrono::milliseconds timeLimit = kPageCountTimeLimit;
    // When set, the count is abandoned as soon as the flag is (its program
    // killed), and cannot be told.
    const std::atomic<bool>* stop = nullptr;
};

// How many pages a printed document has, for the front-ends' "-pages"
// argument: a PDF's page count from pdfinfo; a PostScript file's from the
// "%%Pages:" comment that print systems write, else by drawing it with
// Ghostscript's bbox device, which reports each page. A definite count may
// be 0 (an empty file; a document drawn to its end without a page);
// nullopt when it cannot be told: the file cannot be read, is neither PDF
// nor PostScript, its counter failed, ran past its time limit or was
// stopped. `path` must be absolute.
std::optional<int> CountPages(const std::string& path, const PageCountOptions& options = {});

// The "%%Pages: N" comment of a PostScript document's header, or of its
// trailer when the header says "(atend)"; -1 without a usable one.
int DeclaredPostScriptPages(const std::string& header, const std::string& trailer);

} // namespace orvane
