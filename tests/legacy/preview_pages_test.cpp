#include "legacy/preview_pages.h"
#include "tests/support/build_paths.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

const std::string kThreePages = std::string(orvane::test::kTestDataDir) + "/intake/three_pages.ps";
const std::string kOnePage = std::string(orvane::test::kTestDataDir) + "/intake/one_page.ps";
const std::string kUnreadable = std::string(orvane::test::kTestDataDir) + "/intake/unreadable_job.prn";

bool IsJpeg(const std::string& path) {
    const std::string bytes = test::ReadFileBytes(path);
    return bytes.size() > 1000 && bytes.compare(0, 3, "\xff\xd8\xff") == 0;
}

TEST(PreviewPages, NamesAndArguments) {
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/job.ps", "job%03d.jpg"},
        {"/tmp/JOB.PS", "JOB%03d.jpg"},
        {"/tmp/a.ps.ps", "a%03d.jpg%03d.jpg"},
        {"/tmp/100% done.ps", "100%% done%03d.jpg"},
        {"/tmp/report.pdf", "report.pdf%03d.jpg"},
    };
    for (const auto& [document, pattern] : cases) {
        EXPECT_EQ(PageImageNamePattern(document), pattern) << document;
    }
    EXPECT_EQ(RasterizeArguments("/tmp/job.ps", "/home/u/Documents 50%/NorvikPreview/"),
              (std::vector<std::string>{"pdf2img", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpeg",
                                        "-sOutputFile=/home/u/Documents 50%%/NorvikPreview/job%03d.jpg",
                                        "/tmp/job.ps"}));
}

TEST(PreviewPages, EveryPageBecomesAnImageInPageOrder) {
    test::TempDir documents;
    // The documents folder does not exist yet: it is made too.
    const std::string preview = GetPreviewFolder(documents / "My \"Documents\" 100%");
    ASSERT_EQ(preview, documents / "My \"Documents\" 100%" + "/NorvikPreview/");
    struct stat info {};
    ASSERT_EQ(stat(preview.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string job = documents / "print job 1.ps";
    fs::copy_file(kThreePages, job);
    test::StreamCapture quiet(STDOUT_FILENO);
    RasterizeDocument(job, preview);
    const std::vector<std::string> images = ListPreviewImages(preview);
    ASSERT_EQ(images,
              (std::vector<std::string>{preview + "print job 1001.jpg", preview + "print job 1002.jpg",
                                        preview + "print job 1003.jpg"}));
    for (const auto& image : images) {
        EXPECT_TRUE(IsJpeg(image)) << image;
    }
}

TEST(PreviewPages, ClearingTakesOnlyTheImages) {
    test::TempDir documents;
    const std::string preview = GetPreviewFolder(documents.path());
    test::WriteFileBytes(preview + "old001.jpg", "x");
    test::WriteFileBytes(preview + "notes.txt", "kept");
    fs::create_directory(preview + "folder.jpg");
    ClearPreviewFolder(preview);
    EXPECT_FALSE(fs::exists(preview + "old001.jpg"));
    EXPECT_TRUE(fs::exists(preview + "notes.txt"));
    EXPECT_TRUE(fs::is_directory(preview + "folder.jpg"));
    EXPECT_TRUE(ListPreviewImages(preview).empty()) << "a folder named like an image is no image";
}

TEST(PreviewPages, AnUnreadableDocumentGivesNoImages) {
    test::TempDir documents;
    const std::string preview = GetPreviewFolder(documents.path());
    test::StreamCapture quietOut(STDOUT_FILENO);
    test::StreamCapture quietErr(STDERR_FILENO);
    RasterizeDocument(kUnreadable, preview);
    RasterizeDocument(documents / "missing.ps", preview);
    EXPECT_TRUE(ListPreviewImages(preview).empty());
    EXPECT_EQ(GetPreviewFolder("/proc/no such folder"), "");
}

// The library allows one instance per process: renderings from two threads
// take turns and both complete.
TEST(PreviewPages, TwoRenderingsAtOnceTakeTurns) {
    test::TempDir documents;
    const std::string first = GetPreviewFolder(documents.path());
    fs::create_directories(documents / "other");
    const std::string second = GetPreviewFolder(documents / "other");
    test::StreamCapture quiet(STDOUT_FILENO);
    std::thread a([&] { RasterizeDocument(kThreePages, first); });
    std::thread b([&] { RasterizeDocument(kOnePage, second); });
    a.join();
    b.join();
    EXPECT_EQ(ListPreviewImages(first).size(), 3u);
    EXPECT_EQ(ListPreviewImages(second).size(), 1u);
}

} // namespace
} // namespace orvane
