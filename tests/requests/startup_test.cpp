/*
 * These tests cover start-up from a command line: which dialog opens for empty and filled command
 * lines and keys, and which file path is taken from the text. One table feeds hand-written lines
 * straight to ExtractFileArgument. The last test builds its lines with JoinCommandLine, so joining
 * and extracting have to agree on quoting.
 */
#include "cloudclient/startup.h"
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Startup, SendDialogNeedsACommandLineAndAStoredKey) {
    EXPECT_EQ(ChooseStartupDialog("", "key"), StartupDialog::SignIn);
    EXPECT_EQ(ChooseStartupDialog("-fromspooler -pages 1 \"/tmp/a.ps\"", ""), StartupDialog::SignIn);
    EXPECT_EQ(ChooseStartupDialog("", ""), StartupDialog::SignIn);
    EXPECT_EQ(ChooseStartupDialog("-fromspooler -pages 1 \"/tmp/a.ps\"", "key"), StartupDialog::Send);
    // With a key stored, "/KEY=" is just another file name for the send dialog.
    EXPECT_EQ(ChooseStartupDialog("/KEY=abc", "key"), StartupDialog::Send);
}

TEST(Startup, FileArgumentOfCommandLines) {
    // Each pair holds a command line and the path expected from it, where an empty path means that
    // none was found. Inside quotes a doubled quote stands for one, so job""1.ps gives job"1.ps,
    // while a lone quote rejects the whole path.
    const std::pair<std::string, std::string> cases[] = {
        {R"(-fromspooler -pages 3 "/tmp/my job.ps")", "/tmp/my job.ps"},
        {R"(-pages 3 "/tmp/a.ps" -fromspooler)", "/tmp/a.ps"},
        {R"(-fromspooler -pages 2 "  /tmp/x.ps  ")", "/tmp/x.ps"},
        {R"(-fromspooler -pages 3 "/tmp/unclosed.ps)", ""},
        {R"(-fromspooler "/tmp/no-pages.ps")", ""},
        {"   /tmp/job.ps   ", "/tmp/job.ps"},
        {R"("/tmp/my job.ps")", "/tmp/my job.ps"},
        {"/KEY=abc", "/KEY=abc"},
        // A quote inside the path: the whole path, or nothing at all.
        {R"(-fromspooler -pages 1 "/tmp/job""1.ps")", "/tmp/job\"1.ps"},
        {R"(-fromspooler -pages 1 "/tmp/job"1.ps")", ""},
        {R"("/tmp/job""1.ps")", "/tmp/job\"1.ps"},
        // Two paths by hand: the text as it stands, which names no file.
        {R"("/tmp/a" "/tmp/b")", R"("/tmp/a" "/tmp/b")"},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(ExtractFileArgument(line), expected) << line;
    }
}

TEST(Startup, ArgumentVectorsOfThePrintDriverAndByHand) {
    EXPECT_EQ(ExtractFileArgument(JoinCommandLine({"-fromspooler", "-pages", "3", "/tmp/my job.ps"})),
              "/tmp/my job.ps");
    EXPECT_EQ(ExtractFileArgument(JoinCommandLine({"/tmp/job one.ps"})), "/tmp/job one.ps");
    // Each path must come back byte for byte, with the print switches and alone, so -draft.ps must
    // not be taken for a switch.
    for (const std::string path :
         {"/tmp/job\"1.ps", "/tmp/\"quoted\" 100% \xc3\xa9.ps", "/tmp/end\"", "-draft.ps", "/KEY=abc.ps"}) {
        EXPECT_EQ(ExtractFileArgument(JoinCommandLine({"-fromspooler", "-pages", "1", path})), path);
        EXPECT_EQ(ExtractFileArgument(JoinCommandLine({path})), path);
    }
}

} // namespace
} // namespace orvane
