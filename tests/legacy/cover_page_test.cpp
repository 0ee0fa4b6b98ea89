// The cover page made with the real tools: Qt's PDF writer, pdftk as the
// stamping tool and the console Ghostscript, below a base folder of the
// test's own.

#include "legacy/cover_page.h"
#include "platform/process_runner.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A fixed stamp makes the file names predictable, as in cvpage_03052024-090703.pdf. The tests only
// look for this text inside names and never parse it.
constexpr const char* kPinnedStamp = "03052024-090703";

// Every call of the returned source gives the same text, whatever the clock says. That lets one
// stamp run through all three steps, and lets a test force two pages onto the same file name.
TimeStampSource Pinned() {
    return [] { return std::string(kPinnedStamp); };
}

// A base folder as the build lays it out: the cover design and the links to
// the tools.
class BaseFolder {
public:
    // The blanks, quotes and percent sign in the folder name go through every path handed to a
    // tool, so a step that splits or expands its arguments fails here. The name ends in a slash
    // because the path constants are appended to it directly.
    explicit BaseFolder(bool withTools = true) : folder_(temp_ / "Norvik base \"1\" 100%" + "/") {
        // Creating a symlink does not create its parent folders, so this has to come before the
        // links below.
        fs::create_directories(folder_ + kToolFolder);
        // A constructor cannot use gtest's fatal assertions, so a failed write is recorded and
        // setup carries on.
        EXPECT_TRUE(WriteCoverTemplate(folder_ + kCoverTemplatePath));
        if (withTools) {
            fs::create_symlink("/usr/bin/pdftk", folder_ + kStampingToolPath);
            fs::create_symlink("/usr/bin/gs", folder_ + kNorvikGhostscriptPath);
        }
        // This folder starts out empty, which the test of tools that cannot run relies on when it
        // checks for leftovers.
        fs::create_directories(temp_ / "tmp");
    }
    const std::string& folder() const { return folder_; }
    std::string tempFolder() const { return temp_ / "tmp" + "/"; }

private:
    // Members are initialised in declaration order and folder_ is built from temp_, so temp_ must
    // stay first.
    test::TempDir temp_;
    std::string folder_;
};

// The text a reader gets out of a PDF.
std::string TextOf(const std::string& pdf, const std::string& scratch) {
    const std::string out = scratch + "text.txt";
    // With -layout, pdftotext keeps words that share a line on the page on one line of text, which
    // the search for the subject and its date needs.
    const ProcessOutcome read = RunProcessAndWait({"/usr/bin/pdftotext", "-layout", pdf, out},
                                                  {StreamMode::Null, StreamMode::Null, StreamMode::Null});
    EXPECT_EQ(read.exitCode, 0) << pdf;
    return test::ReadFileBytes(out);
}

// The page as Ghostscript renders it: a grey picture at 50 dpi.
std::string Rendered(const std::string& file, const std::string& scratch) {
    // Each call overwrites the same scratch file. That works because the bytes are read into the
    // returned string before the next rendering starts.
    const std::string out = scratch + "page.pgm";
    const ProcessOutcome rendered = RunProcessAndWait(
        {"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pgmraw", "-r50", "-sOutputFile=" + out, file},
        {StreamMode::Null, StreamMode::Null, StreamMode::Null});
    EXPECT_EQ(rendered.exitCode, 0) << file;
    return test::ReadFileBytes(out);
}

// Counts the positions where two pictures clearly differ, plus the difference in their lengths:
// sizes 10 and 7 start the count at 3. The shorter size is taken from the longer because an
// unsigned subtraction the other way would wrap.
std::size_t DifferentBytes(const std::string& a, const std::string& b) {
    std::size_t different = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        constexpr int kTolerance = 48;
        // Grey values 200 and 152 differ by 48 and are let through, while 200 and 151 count. The
        // casts matter where char is signed: white (255) would become -1 and look almost the same
        // as black (0).
        different +=
            std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])) > kTolerance;
    }
    return different;
}

// In this format 0 is black and 255 white, so values below 128 are the dark half. The few ASCII
// bytes of the picture's header are counted too, which is negligible against the thresholds used.
std::size_t DarkBytes(const std::string& picture) {
    return static_cast<std::size_t>(std::count_if(
        picture.begin(), picture.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
}

TEST(CoverPage, ThePostScriptShowsTheDesignAndTheThreeTextsAsTyped) {
    const BaseFolder base;
    // The texts mix characters that shells, format strings and PostScript treat specially: quotes,
    // parentheses, %s and a bare percent sign. A two-byte UTF-8 letter and a line break are there
    // as well, and all must come out unchanged.
    const CoverPageTexts texts{"Dr. \"O'Brien\" (Zo\xc3\xab) 100%", "Invoice 42 (%s) \"Q4\"",
                               "First line of the remarks\nSecond line, 50% done"};
    const std::string textPage = CreateCoverPage(base.folder(), texts, Pinned());
    EXPECT_EQ(textPage, base.folder() + "cvpage_03052024-090703.pdf");
    ASSERT_TRUE(fs::exists(textPage));

    const std::string combined = StampCoverPage(base.folder(), textPage, Pinned());
    EXPECT_EQ(combined, base.folder() + "Xtra/PD/Norvik_03052024-090703.pdf");
    EXPECT_FALSE(fs::exists(textPage)) << "the text page goes once stamped";

    const std::string postScript =
        ConvertCoverPageToPostScript(base.folder(), combined, base.tempFolder(), Pinned());
    EXPECT_EQ(postScript, base.tempFolder() + "cv_03052024-090703.ps");
    ASSERT_TRUE(fs::exists(postScript));
    EXPECT_EQ(test::ReadFileBytes(postScript).substr(0, 2), "%!");

    // The combined page holds the design and the texts as typed...
    const std::string text = TextOf(combined, base.tempFolder());
    EXPECT_NE(text.find("FAX COVER SHEET"), std::string::npos) << text;
    EXPECT_NE(text.find("Dr. \"O'Brien\" (Zo\xc3\xab) 100%"), std::string::npos) << text;
    // The date is matched by its digits alone, so the check does not depend on when the test runs.
    // One or more blanks are accepted before the dash because text extraction may change the
    // spacing.
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(Invoice 42 \(%s\) "Q4" +- \[Date : \d\d/\d\d/\d{4}/\d\d/\d\d/\d\d\])")))
        << text;
    EXPECT_NE(text.find("First line of the remarks"), std::string::npos) << text;
    EXPECT_NE(text.find("Second line, 50% done"), std::string::npos) << text;

    // ...and the PostScript renders to the same page.
    const std::string fromPdf = Rendered(combined, base.tempFolder());
    const std::string fromPostScript = Rendered(postScript, base.tempFolder());
    // 8.5 by 11 inches at 50 dpi is 425 x 550 pixels, or 233,750 bytes at one byte each, plus a
    // short header. Stopping here keeps an empty or cut-off picture out of the comparisons below.
    ASSERT_GT(fromPdf.size(), 200000u) << "a US Letter page at 50 dpi";
    EXPECT_GT(DarkBytes(fromPostScript), 5000u) << "the design and the texts are drawn";
    // The limit is half a percent of the bytes, about 1,168 for this page, which leaves room for
    // small differences in how the two formats are drawn.
    EXPECT_LT(DifferentBytes(fromPdf, fromPostScript), fromPdf.size() / 200)
        << "the PostScript shows the same page";
    // The design alone could supply the dark pixels counted above, so the result is also compared
    // with the template before any text was stamped on it.
    const std::string designOnly = Rendered(base.folder() + kCoverTemplatePath, base.tempFolder());
    EXPECT_GT(DifferentBytes(designOnly, fromPostScript), 500u) << "the texts are on the page";
}

TEST(CoverPage, SubjectLines) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024. Day 5 and
    // month 3 differ, so the expected 05/03/2024 proves that the day comes first.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 9;
    when.tm_min = 7;
    when.tm_sec = 3;
    EXPECT_EQ(SubjectLine("Invoice 42", when), "Invoice 42  - [Date : 05/03/2024/09/07/03]");
    // An empty subject still gets the whole suffix, including the two blanks before the dash.
    EXPECT_EQ(SubjectLine("", when), "  - [Date : 05/03/2024/09/07/03]");
}

TEST(CoverPage, TwoSendsInOneSecondGetTheirOwnFiles) {
    const BaseFolder base;
    const std::string first = CreateCoverPage(base.folder(), {"A", "B", "C"}, Pinned());
    // The first page is still on disk and the stamp is the same, so the second must take the
    // suffix _2 instead of overwriting it.
    const std::string second = CreateCoverPage(base.folder(), {"D", "E", "F"}, Pinned());
    EXPECT_EQ(first, base.folder() + "cvpage_03052024-090703.pdf");
    EXPECT_EQ(second, base.folder() + "cvpage_03052024-090703_2.pdf");
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

TEST(CoverPage, ToolsThatCannotRunGiveEmptyResults) {
    const BaseFolder base(false);
    const std::string textPage = CreateCoverPage(base.folder(), {"A", "B", "C"}, Pinned());
    // One capture spans all three failures below, and its text is taken only after the last of
    // them.
    test::StreamCapture trace(STDERR_FILENO);
    EXPECT_EQ(StampCoverPage(base.folder(), textPage, Pinned()), "");
    EXPECT_TRUE(fs::exists(textPage)) << "the text page stays when it was not stamped";
    EXPECT_EQ(ConvertCoverPageToPostScript(base.folder(), textPage, base.tempFolder(), Pinned()), "");
    EXPECT_TRUE(fs::is_empty(base.tempFolder())) << "no empty PostScript file is left";

    // A stamping tool that runs but fails on a missing text page.
    fs::create_symlink("/usr/bin/pdftk", base.folder() + kStampingToolPath);
    EXPECT_EQ(StampCoverPage(base.folder(), base.folder() + "missing.pdf", Pinned()), "");
    const std::string traced = trace.Take();
    // The messages tell a tool that never started from one that ran and reported failure, although
    // both cases return an empty path.
    EXPECT_NE(traced.find("NorvikUI: the stamping tool could not be started"), std::string::npos) << traced;
    EXPECT_NE(traced.find("NorvikUI: Ghostscript could not be started on the cover page"), std::string::npos);
    EXPECT_NE(traced.find("NorvikUI: the stamping tool failed"), std::string::npos);
}

TEST(CoverPage, AFolderThatCannotBeWrittenGivesAPathWithNoFileAndATrace) {
    test::StreamCapture trace(STDERR_FILENO);
    const std::string path = CreateCoverPage("/nonexistent/norvik/", {"A", "B", "C"}, Pinned());
    // Unlike the two later steps, this one returns the intended path even when writing fails, so a
    // caller has to check that the file exists.
    EXPECT_EQ(path, "/nonexistent/norvik/cvpage_03052024-090703.pdf");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NE(trace.Take().find("NorvikUI: the cover page's text page could not be written: " + path),
              std::string::npos);
}

} // namespace
} // namespace orvane
