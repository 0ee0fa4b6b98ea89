/*
 * Feeds print driver command lines to AddSpooledDocument and checks what lands in a
 * DocumentsLists: path, title, page count as text and as a number, the display line, and the
 * checked and selected state. Some lines are written out by hand to pin down the accepted grammar,
 * others are built with the program's own command line functions to show that building and reading
 * agree. The return value is 1 for a document added and 0 for none. Standard error is captured
 * throughout, because the function also reports what it did there.
 */
#include "legacy/spooled_document.h"
#include "platform/command_line.h"
#include "tests/support/stream_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace orvane {
namespace {

// One command line and what must come of it. For a refused line (added is false) the fields after
// added are not looked at, so they stay empty or 0.
struct SpoolCase {
    const char* what;
    std::string commandLine;
    bool added;
    std::string pageCountText;
    int pageCount;
    std::string path, title, line;
};

// The page count is kept twice: the text with its blanks taken out, and a number capped at
// 1,000,000,000. So "1 2" gives "12" and 12, while "3333333333" stays whole as text but counts as
// a billion. A missing count is still accepted, as "" and 0, whereas a missing -pages, title or
// closing quote refuses the whole line.
TEST(SpooledDocument, CommandLinesOfThePrintDriver) {
    const SpoolCase cases[] = {
        {"a first start", R"(-fromspooler -pages 3 "/tmp/a.ps" "Memo")", true, "3", 3, "/tmp/a.ps", "Memo",
         "3p  | Memo"},
        {"a hand-off with the program path first",
         R"("/opt/orvane/norvikui" -fromspooler -pages 2 "/tmp/doc.ps" "Memo")", true, "2", 2, "/tmp/doc.ps",
         "Memo", "2p  | Memo"},
        {"blanks inside the page count", R"(-fromspooler -pages  1 2 "/tmp/b.ps" "T")", true, "12", 12,
         "/tmp/b.ps", "T", "12p  | T"},
        {"an empty title", R"(-fromspooler -pages 1 "/tmp/c.ps" "")", true, "1", 1, "/tmp/c.ps", "",
         "1p  | "},
        {"no page count", R"(-fromspooler -pages "/tmp/d.ps" "x")", true, "", 0, "/tmp/d.ps", "x", "p  | x"},
        {"a page count too long for a number is held at a billion",
         R"(-fromspooler -pages 3333333333 "/tmp/e.ps" "T")", true, "3333333333", 1'000'000'000, "/tmp/e.ps",
         "T", "3333333333p  | T"},
        {"quotes inside, written twice", R"(-fromspooler -pages 1 "/tmp/job""1.ps" "Say ""hi""")", true, "1",
         1, "/tmp/job\"1.ps", "Say \"hi\"", "1p  | Say \"hi\""},
        {"a start by hand", R"("/tmp/a.ps")", false, "", 0, "", "", ""},
        {"no -pages", R"(-fromspooler "/tmp/a.ps" "Memo")", false, "", 0, "", "", ""},
        {"no title", R"(-fromspooler -pages 1 "/tmp/a.ps")", false, "", 0, "", "", ""},
        {"a lone quote in the path", R"(-fromspooler -pages 1 "/tmp/job"1.ps" "Memo")", false, "", 0, "", "",
         ""},
        {"title never closed", R"(-fromspooler -pages 1 "/tmp/a.ps" "Memo)", false, "", 0, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh lists for each case keep index 0 the document of this very case.
        DocumentsLists lists;
        test::StreamCapture trace(STDERR_FILENO);
        EXPECT_EQ(AddSpooledDocument(c.commandLine, lists), c.added ? 1 : 0);
        if (!c.added) {
            EXPECT_TRUE(lists.paths.empty());
            continue;
        }
        // Stops the test here when nothing was added, since the lines below index element 0.
        ASSERT_EQ(lists.paths.size(), 1u);
        EXPECT_EQ(lists.pageCounts[0], c.pageCountText);
        EXPECT_EQ(lists.paths[0], c.path);
        EXPECT_EQ(lists.titles[0], c.title);
        EXPECT_EQ(lists.last.pageCount, c.pageCount);
        EXPECT_EQ(DocumentLine(lists.last), c.line);
        // The trace carries the capped number, not the text: the over-long count is reported as
        // 1000000000 pages.
        EXPECT_NE(trace.Take().find("document added: " + std::to_string(c.pageCount) + " pages"),
                  std::string::npos);
    }
}

// Whatever bytes a path or title holds, the print driver's command line
// hands them over whole, in the order the jobs were printed.
TEST(SpooledDocument, PathsAndTitlesOfAnyBytesArriveWholeAndInOrder) {
    // Quotes, blanks, UTF-8 bytes, percent signs that a format string would act on, and a path of
    // 903 bytes, which would show up a short fixed buffer.
    const std::pair<std::string, std::string> jobs[] = {
        {"/tmp/my job \"1\".ps", "Quarterly \"report\", 100% done"},
        {"/tmp/Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac.ps", "\xc3\x89t\xc3\xa9 (draft) %d %s"},
        {std::string(900, 'p') + ".ps", std::string(300, 't')},
    };
    // One set of lists takes all three jobs, so the checks below also cover the order of arrival.
    DocumentsLists lists;
    test::StreamCapture trace(STDERR_FILENO);
    for (const auto& [path, title] : jobs) {
        const char* argv[] = {"norvikui", "-fromspooler", "-pages", "4", path.c_str(), title.c_str()};
        EXPECT_EQ(AddSpooledDocument(CommandLineWithProgram("/opt/norvik ui/norvikui", 6, argv), lists), 1);
    }
    ASSERT_EQ(lists.paths.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lists.paths[i], jobs[i].first);
        EXPECT_EQ(lists.titles[i], jobs[i].second);
        EXPECT_EQ(lists.pageCounts[i], "4");
    }
    EXPECT_EQ(lists.last.title, jobs[2].second);
    EXPECT_EQ(lists.lines.size(), 3u);
    EXPECT_EQ(lists.checked, (std::vector<bool>{true, true, true}));
    // The index of the last of three documents: the newest one is selected.
    EXPECT_EQ(lists.selected, 2);
}

// A title is whatever the printing program called its document, and one
// that begins like a switch is a title all the same: on a first start and
// when a second start hands the job over.
TEST(SpooledDocument, PathsAndTitlesThatBeginLikeSwitchesArriveWhole) {
    const std::pair<std::string, std::string> jobs[] = {
        {"/tmp/a.ps", "-draft-"},
        {"/tmp/b.ps", "/KEY=abc"},
        {"-dash.ps", "-pages"},
    };
    for (const auto& [path, title] : jobs) {
        const char* argv[] = {"norvikui", "-fromspooler", "-pages", "2", path.c_str(), title.c_str()};
        // The same arguments in both shapes a line can have, without the program path (first
        // start) and with it (hand-off). The third job is the hardest: its title is itself
        // "-pages", which must not be taken for a second switch.
        for (const std::string& line :
             {CommandLineFromArgv(6, argv), CommandLineWithProgram("/opt/norvik ui/norvikui", 6, argv)}) {
            DocumentsLists lists;
            test::StreamCapture trace(STDERR_FILENO);
            ASSERT_EQ(AddSpooledDocument(line, lists), 1) << line;
            EXPECT_EQ(lists.paths[0], path) << line;
            EXPECT_EQ(lists.titles[0], title) << line;
            EXPECT_EQ(lists.last.pageCount, 2) << line;
        }
    }
}

// Two kinds of refusal are told apart. A line with -fromspooler that lacks the rest is traced as
// unreadable, while one without the switch is an ordinary start and leaves standard error empty.
TEST(SpooledDocument, ALineThatCannotBeReadIsTracedAndAddsNothing) {
    DocumentsLists lists;
    {
        test::StreamCapture trace(STDERR_FILENO);
        EXPECT_EQ(AddSpooledDocument("-fromspooler -pages 2", lists), 0);
        EXPECT_NE(trace.Take().find("could not be read"), std::string::npos);
    }
    test::StreamCapture trace(STDERR_FILENO);
    EXPECT_EQ(AddSpooledDocument("no switches at all", lists), 0);
    EXPECT_EQ(trace.Take(), "") << "a start by hand is no fault";
    EXPECT_TRUE(lists.paths.empty());
}

} // namespace
} // namespace orvane
