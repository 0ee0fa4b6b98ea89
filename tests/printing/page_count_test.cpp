// Page counts of printed documents with the real pdfinfo and Ghostscript.

#include "platform/process_runner.h"
#include "printing/page_count.h"
#include "tests/support/build_paths.h"
#include "tests/support/stop_watchdog.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// A limit far shorter than the default, so that a document that never ends
// is given up on soon; and the test's own patience, after which it stops a
// count that ignored its limit instead of hanging.
constexpr std::chrono::milliseconds kShortLimit{2000};
constexpr std::chrono::milliseconds kRescuePatience{60000};
constexpr std::optional<int> kCannotTell = std::nullopt;

// A PostScript program that draws `pages` pages, with or without the
// comment that declares them.
std::string PostScriptPages(int pages, const std::string& comments = "") {
    std::string program = "%!PS-Adobe-3.0\n" + comments + "%%EndComments\n";
    for (int page = 1; page <= pages; ++page) {
        program += "newpath 100 100 moveto 200 200 lineto stroke showpage\n";
    }
    return program + "%%EOF\n";
}

// A count both ways: with a Ghostscript started for it, and through a
// PageCounter of `folder` with one started ahead. Each must end by its
// limit; the test stops one that does not.
struct BothCounts {
    std::optional<int> started;
    std::optional<int> ready;
};

BothCounts CountBothWays(const std::string& folder, const std::string& path) {
    BothCounts counts;
    {
        test::StopWatchdog watchdog(kRescuePatience);
        counts.started = CountPages(path, {kShortLimit, watchdog.flag()});
        EXPECT_FALSE(watchdog.Finish()) << path << ": the count did not end by its limit within 60 s";
    }
    test::StopWatchdog watchdog(kRescuePatience);
    PageCounter counter(folder, {kShortLimit, watchdog.flag()});
    counts.ready = counter.Count(path);
    EXPECT_FALSE(watchdog.Finish()) << path << ": the ready count did not end by its limit within 60 s";
    return counts;
}

TEST(PageCount, DocumentsOfEachKind) {
    TempDir dir;
    const std::string undeclared = dir / "three pages \"q\" 100%.ps";
    WriteFileBytes(undeclared, PostScriptPages(3));
    const std::string declared = dir / "declared.ps";
    WriteFileBytes(declared, PostScriptPages(2, "%%Pages: 2\n"));
    const std::string pdf = dir / "four pages.pdf";
    WriteFileBytes(dir / "four.ps", PostScriptPages(4));
    ASSERT_EQ(RunProcessAndWait({"/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + pdf, dir / "four.ps"},
                                {StreamMode::Null, StreamMode::Null, StreamMode::Null})
                  .exitCode,
              0);
    WriteFileBytes(dir / "garbage", "no document at all");
    WriteFileBytes(dir / "empty", "");
    WriteFileBytes(dir / "broken.pdf", "%PDF-1.4\nthis is not a PDF\n");
    // Ghostscript runs it to its end without drawing a page.
    WriteFileBytes(dir / "no page.ps",
                   "%!PS-Adobe-3.0\n%%EndComments\n/Helvetica findfont 12 scalefont setfont\n");
    WriteFileBytes(dir / "error.ps", PostScriptPages(1) + "no such operator\n");
    WriteFileBytes(dir / "loop.ps", "%!PS\n{} loop\n");

    struct Case {
        std::string path;
        std::optional<int> pages;
    };
    const Case cases[] = {
        {undeclared, 3},
        {declared, 2},
        {pdf, 4},
        {dir / "empty", 0},
        {dir / "no page.ps", 0},
        {dir / "garbage", kCannotTell},
        {dir / "missing.ps", kCannotTell},
        {dir / "broken.pdf", kCannotTell},
        {dir / "error.ps", kCannotTell},
        {dir / "loop.ps", kCannotTell},
        {dir.path(), kCannotTell},
    };
    for (const auto& c : cases) {
        const BothCounts counts = CountBothWays(dir.path(), c.path);
        EXPECT_EQ(counts.started, c.pages) << c.path;
        EXPECT_EQ(counts.ready, c.pages) << c.path << ", with a Ghostscript started ahead";
    }
}

// Drawn, it never ends: only a count that reads the document's structure
// can finish within the short limit.
constexpr const char* kEndlessPage = "{} loop\n";

TEST(PageCount, ThePageCommentsTellWithoutDrawing) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string document;
        std::optional<int> pages;
    };
    const std::string endless = kEndlessPage;
    const Case cases[] = {
        {"page comments only.ps",
         "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n" + endless + "%%Page: 2 2\n" + endless +
             "%%Page: 3 3\n" + endless + "%%EOF\n",
         3},
        {"carriage returns.ps", "%!PS-Adobe-3.0\r\n%%Page: a 1\r\n" + endless + "%%Page: b 2\r\n" + endless,
         2},
        {"declared \"q\" 100% \xc3\xa9.ps", "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n" + endless, 4},
        {"atend.ps", "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%Page: 1 1\n" + endless + "%%Trailer\n%%Pages: 1\n",
         1},
        // An embedded document's pages are drawn inside the page that holds it.
        {"embedded.ps",
         "%!PS-Adobe-3.0\n%%Page: 1 1\n%%BeginDocument: inner.eps\n%%Page: 1 1\n%%Page: 2 2\n%%Page: 3 3\n"
         "%%EndDocument\n" +
             endless + "%%Page: 2 2\n" + endless,
         2},
        // "Page:" not at a line's start is no comment: drawn, and never ending.
        {"no comment at a line start.ps", "%!PS\n % %%Page: 1 1\n" + endless, kCannotTell},
    };
    for (const auto& c : cases) {
        WriteFileBytes(dir / c.name, c.document);
        const BothCounts counts = CountBothWays(dir.path(), dir / c.name);
        EXPECT_EQ(counts.started, c.pages) << c.name;
        EXPECT_EQ(counts.ready, c.pages) << c.name << ", with a Ghostscript started ahead";
    }
}

// What the Norvik queue's backend receives: the document through CUPS's
// pstops filter, with the queue's description.
std::string ThroughPstops(TempDir& dir, const std::string& name, const std::string& document) {
    WriteFileBytes(dir / (name + ".in"), document);
    ProcessOptions options{StreamMode::Null, StreamMode::Capture, StreamMode::Null};
    options.environmentChanges = {"PPD=" + std::string(test::kSourceDir) + "/printing/ppd/norvik.ppd"};
    options.timeLimit = kRescuePatience;
    const ProcessOutcome run = RunProcessAndWait(
        {"/usr/lib/cups/filter/pstops", "1", "user", "title", "1", "", dir / (name + ".in")}, options);
    EXPECT_EQ(run.exitCode, 0) << name << " through pstops";
    WriteFileBytes(dir / name, run.captured);
    return dir / name;
}

TEST(PageCount, TheNorvikQueuesFilteredPostScript) {
    TempDir dir;
    std::string withComments = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n";
    for (int page = 1; page <= 3; ++page) {
        withComments += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n" + kEndlessPage;
    }
    withComments += "%%Trailer\n%%Pages: 3\n%%EOF\n";
    std::string withoutComments = "%!PS\n";
    for (int page = 1; page <= 5; ++page) {
        withoutComments += "newpath 100 100 moveto 200 200 lineto stroke showpage\n";
    }
    struct Case {
        std::string path;
        int pages;
    };
    const Case cases[] = {
        // Counted by the comments pstops keeps: drawn, it would never end.
        {ThroughPstops(dir, "with comments.ps", withComments), 3},
        // pstops wraps it whole as one page ("%%Pages: 1"): only drawing tells.
        {ThroughPstops(dir, "without comments.ps", withoutComments), 5},
    };
    for (const auto& c : cases) {
        test::StopWatchdog watchdog(kRescuePatience);
        const std::optional<int> pages = CountPages(c.path, {kShortLimit, watchdog.flag()});
        ASSERT_FALSE(watchdog.Finish()) << c.path << ": the count did not end by its limit within 60 s";
        EXPECT_EQ(pages, c.pages) << c.path;
    }
}

TEST(PageCount, TheDeclaredCountOfTheHeaderOrTrailer) {
    struct Case {
        const char* header;
        const char* trailer;
        int pages;
    };
    const Case cases[] = {
        {"%!PS\n%%Pages: 7\n", "", 7},
        {"%!PS\n%%Pages: 7 1\n", "", 7},
        {"%!PS\n%%Pages: (atend)\n", "%%Trailer\n%%Pages: 5\n", 5},
        {"%!PS\n%%Pages: (atend)\n", "%%Pages: 1\n%%Trailer\n%%Pages: 9\n", 9},
        {"%!PS\n%%Pages: (atend)\n", "%%EOF\n", -1},
        {"%!PS\n", "%%Pages: 3\n", -1},
        {"%!PS\n%%Pages: many\n", "", -1},
        {"%!PS\n%%Pages: -2\n", "", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeclaredPostScriptPages(c.header, c.trailer), c.pages) << c.header << c.trailer;
    }
}

} // namespace
} // namespace orvane
