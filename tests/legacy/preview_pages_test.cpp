/*
 * Exercises the path from a print job to page images: a preview folder is made, the document is
 * rasterized into it, and the folder is listed to see which pages arrived. The early tests render
 * inside the test process, while the last two run the separate renderer program and check its exit
 * codes and its lifetime. Tests that touch files work in a temporary folder of their own, and the
 * folder listing is the main evidence of success, since the rasterizing call's result is not
 * examined.
 */
#include "legacy/preview_pages.h"
#include "platform/process_runner.h"
#include "tests/legacy/preview_renderer_processes.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

const std::string kThreePages = std::string(orvane::test::kTestDataDir) + "/intake/three_pages.ps";
const std::string kOnePage = std::string(orvane::test::kTestDataDir) + "/intake/one_page.ps";
const std::string kUnreadable = std::string(orvane::test::kTestDataDir) + "/intake/unreadable_job.prn";

// The three bytes are the JPEG start marker and the first byte of the next marker. The size floor
// rejects a file that holds little more than a header.
bool IsJpeg(const std::string& path) {
    const std::string bytes = test::ReadFileBytes(path);
    return bytes.size() > 1000 && bytes.compare(0, 3, "\xff\xd8\xff") == 0;
}

TEST(PreviewPages, NamesAndArguments) {
    // The .ps ending is matched in either case and replaced by a three-digit page number and .jpg;
    // a name without it gets them appended. A literal % is doubled because the result is a format
    // pattern.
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
    // The folder's % is doubled too, since the whole output path is read as a pattern. The first
    // element stands in the program name's place, as in argv.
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
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string job = documents / "print job 1.ps";
    fs::copy_file(kThreePages, job);
    test::StreamCapture quiet(STDOUT_FILENO);
    RasterizeDocument(job, preview);
    const std::vector<std::string> images = ListPreviewImages(preview);
    // The page number follows the name directly, so "print job 1" and page 001 make "print job
    // 1001.jpg". Comparing whole vectors checks the order as well.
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
    // A directory with an image's ending shows that the name alone does not decide what is cleared
    // or listed.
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
    // Directories cannot be created under /proc, so the failure comes back as an empty path.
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
    // Each thread has its own folder, so the counts below show which rendering produced which
    // pages. Both must be joined before the folders are listed.
    std::thread a([&] { RasterizeDocument(kThreePages, first); });
    std::thread b([&] { RasterizeDocument(kOnePage, second); });
    a.join();
    b.join();
    EXPECT_EQ(ListPreviewImages(first).size(), 3u);
    EXPECT_EQ(ListPreviewImages(second).size(), 1u);
}

TEST(PreviewPages, ThePageTimeLimitSetting) {
    // Only a whole positive number is accepted; zero, negatives, trailing letters and an empty
    // setting fall back to 180. The setting has to be read on each call, as a value kept from the
    // first row would fail the second.
    const std::pair<const char*, long> cases[] = {
        {"", 180}, {"5", 5}, {"600", 600}, {"0", 180}, {"-3", 180}, {"5s", 180}, {"many", 180},
    };
    for (const auto& [setting, seconds] : cases) {
        test::ScopedEnv limit("ORVANE_PREVIEW_PAGE_SECONDS", setting);
        EXPECT_EQ(PreviewPageTimeLimit().count(), seconds) << '"' << setting << '"';
    }
}

// The renderer as the preview starts it: one argument each, whatever bytes
// the paths hold, and only for the process that started it.
TEST(PreviewPages, TheRendererProgram) {
    test::TempDir documents;
    const std::string preview = GetPreviewFolder(documents / "Docs \"q\" 50% ø");
    const std::string job = documents / "a \"job\" 100% ø.ps";
    fs::copy_file(kThreePages, job);
    const std::string renderer = std::string(test::kInstallDir) + "/" + kPreviewRendererName;
    ProcessOptions quiet;
    quiet.output = StreamMode::Null;
    quiet.error = StreamMode::Null;
    // Bounds a renderer that hangs, which then shows up as timedOut instead of stalling the test.
    quiet.timeLimit = std::chrono::seconds(60);
    struct RendererCase {
        const char* what;
        std::vector<std::string> argv;
        int exitCode;
        std::size_t pages;
    };
    // The fourth argument must be the process id of the renderer's parent. Process 1 exists but
    // did not start it, and "12x" is refused for its trailing letter.
    const RendererCase cases[] = {
        {"no parent named", {renderer, job, preview}, kRendererBadArguments, 0},
        {"a parent that is not its own", {renderer, job, preview, "1"}, kRendererBadArguments, 0},
        {"a parent that is no number", {renderer, job, preview, "12x"}, kRendererBadArguments, 0},
        {"started by this process", {renderer, job, preview, std::to_string(getpid())}, kRendererDone, 3},
    };
    for (const auto& c : cases) {
        // Without this, images from an earlier row could be counted for the current one.
        ClearPreviewFolder(preview);
        const ProcessOutcome outcome = RunProcessAndWait(c.argv, quiet);
        ASSERT_TRUE(outcome.started) << c.what;
        EXPECT_FALSE(outcome.timedOut) << c.what;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(ListPreviewImages(preview).size(), c.pages) << c.what;
    }
    // Relies on the successful row being last, so its images are still there. The % is single
    // again in the finished name: the doubling exists only in the pattern.
    EXPECT_EQ(ListPreviewImages(preview).front(), preview + "a \"job\" 100% ø001.jpg");
}

// A process that shows a preview of an endless job and is then killed (no
// chance to stop its renderer): the renderer does not outlive it.
TEST(PreviewPages, TheRendererGoesWithTheProcessThatStartedIt) {
    constexpr auto kPatience = std::chrono::seconds(10);
    constexpr auto kLook = std::chrono::milliseconds(20);
    test::TempDir documents;
    const std::string preview = GetPreviewFolder(documents.path());
    const std::string job = documents / "endless.ps";
    // This program loops forever without finishing a page, so the renderer cannot exit by
    // completing its work.
    test::WriteFileBytes(job, "%!PS\n{} loop\n");
    const std::string renderer = std::string(test::kInstallDir) + "/" + kPreviewRendererName;
    const pid_t previewer = fork();
    ASSERT_GE(previewer, 0);
    if (previewer == 0) {
        PreviewRendering rendering;
        // An hour is far beyond the waits below, so the time limit cannot be what ends the
        // renderer.
        rendering.Start(renderer, job, preview, std::chrono::hours(1));
        // The child must never return into the test framework, or it would run the remaining tests
        // a second time. The loop is needed because pause returns after a handled signal.
        for (;;) {
            pause();
        }
    }
    std::vector<pid_t> renderers;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The renderer may take a moment to appear, so the process list is polled until one is found
    // or the deadline passes.
    while ((renderers = test::RenderersOf(previewer)).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kLook);
    }
    // Killed before the renderer count is asserted, so a failed assertion does not leave the child
    // behind. SIGKILL cannot be caught, so no destructor or handler in it gets to run.
    kill(previewer, SIGKILL);
    EXPECT_TRUE(test::WaitForChild(previewer, kPatience).has_value()) << "the previewing process did not end";
    ASSERT_EQ(renderers.size(), 1u) << "no renderer ran within " << kPatience.count() << " s";
    const std::string rendererPid = std::to_string(renderers.front());
    // Gone, or a zombie waiting for whoever adopted it: it runs no more.
    const auto runs = [&] {
        const std::optional<test::ProcessStat> stat = test::ReadProcessStat(rendererPid);
        return stat && stat->state != 'Z';
    };
    // A fresh deadline, because the search above may have used up the first one.
    const auto stillLater = std::chrono::steady_clock::now() + kPatience;
    while (runs() && std::chrono::steady_clock::now() < stillLater) {
        std::this_thread::sleep_for(kLook);
    }
    // Asked again because the loop may have ended on time alone. A surviving renderer is killed
    // before failing, as its endless job would otherwise outlast the test.
    if (runs()) {
        kill(renderers.front(), SIGKILL);
        FAIL() << "the renderer " << rendererPid << " still ran " << kPatience.count()
               << " s after the process that started it was killed";
    }
}

} // namespace
} // namespace orvane
