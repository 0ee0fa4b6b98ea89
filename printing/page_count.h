#pragma once

#include "platform/process_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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
// argument, told by its structure wherever it can be: a PDF's page tree
// (pdfinfo); a PostScript file's "%%Pages:" comment, else its "%%Page:"
// comments, which print systems write (CUPS's filters for the Norvik
// queue). Only a PostScript file without them (or one that CUPS wrapped
// whole as a single page) is drawn, with Ghostscript's null device, which
// counts the pages put out. A definite count may
// be 0 (an empty file; a document drawn to its end without a page);
// nullopt when it cannot be told: the file cannot be read, is neither PDF
// nor PostScript, its counter failed, ran past its time limit or was
// stopped. `path` must be absolute.
std::optional<int> CountPages(const std::string& path, const PageCountOptions& options = {});

// What the page comments of a PostScript document tell.
struct PageComments {
    int pages = 0; // its own "%%Page:" comments, not those of documents it embeds
    // It embeds a document without page comments, which CUPS's pstops
    // names "nondsc" and declares as one page, whatever it draws.
    bool wrapsNonConforming = false;
};

// Scans a document's lines for their comments, fed in pieces of any size.
class PageCommentScan {
public:
    void Feed(std::string_view bytes);
    PageComments Finish();

private:
    void EndLine();

    std::string line_; // the start of the line being read
    int embedded_ = 0; // how deep in "%%BeginDocument:" ... "%%EndDocument"
    PageComments found_;
};

// Counts pages as CountPages does, drawing a document below `folder` (an
// absolute path, no trailing '/') with a Ghostscript started ahead: its
// own start, most of a short document's count, is done before the document
// comes. Each one counts a single document, so that nothing one document
// defines reaches the next. One is started with the counter; the next
// kPrepareAfter after a count, on a thread of the counter's own: started at
// once, its start would take the processor from the front-end that the
// count is for (counts meanwhile start Ghostscript as CountPages does).
// Once no document has come for `idleLimit`, the ready one is ended, and
// none is started until a document needs drawing: an idle session keeps no
// Ghostscript (about 20 MB) and the thread sleeps without a timer, while a
// burst of jobs still finds one ready. Safe to use from several threads.
class PageCounter {
public:
    static constexpr std::chrono::milliseconds kPrepareAfter{2000};
    static constexpr std::chrono::seconds kIdleLimit{60};

    PageCounter(std::string folder, PageCountOptions options,
                std::chrono::milliseconds idleLimit = kIdleLimit);
    ~PageCounter();
    PageCounter(const PageCounter&) = delete;
    PageCounter& operator=(const PageCounter&) = delete;

    std::optional<int> Count(const std::string& path);

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void NoteJob();
    std::unique_ptr<PreparedProcess> TakeReady();
    std::unique_ptr<PreparedProcess> StartOne() const;
    void PrepareInTurn();
    bool IdleAt(TimePoint now) const;
    std::optional<TimePoint> NextDue() const;

    std::string folder_;
    PageCountOptions options_;
    std::chrono::milliseconds idleLimit_;
    std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    std::unique_ptr<PreparedProcess> ready_;
    std::optional<TimePoint> prepareAt_;
    TimePoint lastJob_; // the last count's start, or the counter's
    bool closing_ = false;
    std::thread preparer_;
};

// The "%%Pages: N" comment of a PostScript document's header, or of its
// trailer when the header says "(atend)"; -1 without a usable one.
int DeclaredPostScriptPages(const std::string& header, const std::string& trailer);

} // namespace orvane
