/*
 * Checks how typed fax numbers are split and how fax jobs pass through an Outbox folder on disk.
 * Writing a job puts its settings, optional cover page and documents into a folder of its own and
 * returns that folder or an error text. Reading turns such a folder back into file paths, or gives
 * no value if it is not a job, and listing returns the names of the jobs. Each folder test works
 * in its own temporary directory and creates the base folder before writing.
 */
#include "legacy/fax_job_folder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Blanks and tabs are dropped inside an entry as well as around it, so " +1 613 555\t0101 "
// becomes "+16135550101". Nothing checks that an entry is a number: "-12" and the quoted 9 come
// back as typed.
TEST(FaxNumbers, SplitAtSemicolonsWithoutBlanksOrEmptyEntries) {
    struct Case {
        const char* text;
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {"", {}},
        {" ; ;; ", {}},
        {"0301", {"0301"}},
        {"0301; 0302 ;;", {"0301", "0302"}},
        {" +1 613 555\t0101 ;-12;\"9\"", {"+16135550101", "-12", "\"9\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitFaxNumbers(c.text), c.numbers) << c.text;
    }
}

// A job read back lists its parts; documents come in their sent order even
// past the names' zero padding.
TEST(FaxJobFolder, WrittenJobsAreReadBackInOrderAndOnlyCompleteOnesAreListed) {
    TempDir dir;
    const std::string base = dir / "base \"x\" 100% \xC3\xA4/";
    fs::create_directories(base);
    WriteFileBytes(dir / "settings", "[Setting]\n");
    std::vector<std::string> documents;
    for (int n = 1; n <= 11; ++n) {
        // Document 2 shows that .Pdf is stored in lower case as document-002.pdf. Document 3 shows
        // that an extension like .ps;rm is dropped altogether, leaving document-003.
        documents.push_back(dir / ("doc " + std::to_string(n) +
                                   (n == 2   ? ".Pdf"
                                    : n == 3 ? ".ps;rm"
                                             : ".ps")));
        WriteFileBytes(documents.back(), "page " + std::to_string(n));
    }
    // The empty string stands for no cover page, and reading the job gives it back as empty.
    const FaxJobFolderResult first = WriteFaxJobFolder(base, {dir / "settings", "", documents});
    ASSERT_EQ(first.error, "");
    // The opposite case has a cover page and no documents. It reuses the first document as its
    // source, so writing the first job must have left that file in place.
    const FaxJobFolderResult second = WriteFaxJobFolder(base, {dir / "settings", documents[0], {}});
    ASSERT_EQ(second.error, "");

    const auto job = ReadFaxJobFolder(first.folder);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->settingsFile, first.folder + "/settings.ini");
    EXPECT_EQ(job->coverPage, "");
    ASSERT_EQ(job->documents.size(), 11u);
    EXPECT_EQ(job->documents[1], first.folder + "/document-002.pdf");
    EXPECT_EQ(job->documents[2], first.folder + "/document-003");
    EXPECT_EQ(job->documents[10], first.folder + "/document-011.ps");
    for (int n = 0; n < 11; ++n) {
        // Comparing contents ties each stored file to its source: index 10 must hold "page 11".
        EXPECT_EQ(ReadFileBytes(job->documents[n]), "page " + std::to_string(n + 1));
    }
    const auto withCover = ReadFaxJobFolder(second.folder);
    ASSERT_TRUE(withCover.has_value());
    EXPECT_EQ(withCover->coverPage, second.folder + "/cover.ps");
    EXPECT_TRUE(withCover->documents.empty());

    // Half-written folders, links and stray files are not jobs.
    const std::string outbox = base + "Outbox/";
    fs::create_directory(outbox + ".partial-abcdef");
    // The link has a job's name and leads to a complete job, so being a link is the only reason to
    // leave it out.
    fs::create_directory_symlink(first.folder, outbox + "job-99999999-999999-link");
    WriteFileBytes(outbox + "job-99999999-999999-file", "");
    const std::vector<std::string> expected = {fs::path(first.folder).filename().string(),
                                               fs::path(second.folder).filename().string()};
    std::vector<std::string> sortedExpected = expected;
    // The listing is expected in name order, which need not be the order of writing.
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(ListOutboxJobs(outbox), sortedExpected);
    // Reading has to refuse these by itself, since a caller can pass a path that did not come from
    // the listing.
    EXPECT_FALSE(ReadFaxJobFolder(outbox + "job-99999999-999999-link").has_value());
    EXPECT_FALSE(ReadFaxJobFolder(outbox + ".partial-abcdef").has_value());
}

TEST(FaxJobFolder, AnOutboxThatIsALinkIsRefused) {
    TempDir dir;
    const std::string base = dir / "base/";
    fs::create_directories(base);
    fs::create_directories(dir / "elsewhere");
    // The link leads to an existing, writable folder, so following it would succeed and put the
    // job outside the base folder.
    fs::create_directory_symlink(dir / "elsewhere", base + "Outbox");
    WriteFileBytes(dir / "settings", "[Setting]\n");
    const FaxJobFolderResult result = WriteFaxJobFolder(base, {dir / "settings", "", {}});
    EXPECT_EQ(result.folder, "");
    EXPECT_NE(result.error.find("Outbox could not be made"), std::string::npos) << result.error;
    // The error alone would not show that nothing was left behind the link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

} // namespace
} // namespace orvane
