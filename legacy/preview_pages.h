#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvane {

// Page images of a document for the preview, rendered through the
// Ghostscript library into a preview folder of the user's own.

// `documentsFolder` + "/NorvikPreview/", made (owner-only) when missing,
// with the documents folder itself; "" when it cannot be made or there is
// no documents folder.
std::string GetPreviewFolder(const std::string& documentsFolder);

// Deletes every "*.jpg" file of the folder (sub-folders and other files
// stay); makes the folder when it is missing.
void ClearPreviewFolder(const std::string& folder);

// The name Ghostscript writes the pages under: the document's file name with
// every ".ps" (then ".PS") turned into "%03d.jpg", so that pages are numbered
// from 001. A name without either gets "%03d.jpg" added, so that its pages
// are numbered and listed too. Any other "%" is written "%%" so that
// Ghostscript keeps it literally.
std::string PageImageNamePattern(const std::string& documentPath);

// The seven arguments of the rendering: "pdf2img", "-dNOPAUSE", "-dBATCH",
// "-dSAFER", "-sDEVICE=jpeg", the output file and the document.
std::vector<std::string> RasterizeArguments(const std::string& documentPath, const std::string& folder);

// Renders every page of the document to a JPEG image in `folder` through the
// Ghostscript library. The library allows one instance per process: a
// second rendering waits for the first to end. Failures leave no images.
void RasterizeDocument(const std::string& documentPath, const std::string& folder);

// The program that renders a preview in a process of its own, installed
// beside the programs that show previews:
//   norvik-preview-render DOCUMENT FOLDER PARENT_PID
// It runs RasterizeDocument and ends with kRendererDone whatever Ghostscript
// made of the document (the images are the outcome); it ends at once when
// the process PARENT_PID, which started it, has gone.
inline constexpr const char* kPreviewRendererName = "norvik-preview-render";
inline constexpr int kRendererDone = 0;
inline constexpr int kRendererBadArguments = 2;

// The renderer beside the running program.
std::string PreviewRendererPath();

// How long a rendering may go on without a new page image before it is
// given up: generous, since a slow page that ends is still a page. The
// environment setting ORVANE_PREVIEW_PAGE_SECONDS (a positive number of
// seconds) replaces it, for a user with very heavy documents and for tests.
inline constexpr std::chrono::seconds kDefaultPageTimeLimit{180};
std::chrono::seconds PreviewPageTimeLimit();

enum class RenderingState {
    Running,
    Ended,  // the renderer ended by itself, done
    Failed, // it could not be started, failed, was killed, or took too long
};

// One rendering in the renderer program. The Ghostscript library cannot be
// stopped once it runs, and a document may never end (a PostScript loop):
// in a process of its own it can always be killed, so a window that closes
// never waits for it. Nothing here blocks: the owner calls Check now and
// then (from the thread that started it, which the renderer's life is tied
// to) and Stop when it no longer wants the pages.
class PreviewRendering {
public:
    PreviewRendering() = default;
    // Stops a rendering still running.
    ~PreviewRendering();
    PreviewRendering(const PreviewRendering&) = delete;
    PreviewRendering& operator=(const PreviewRendering&) = delete;

    // Starts `renderer` on the document (each an argument of its own), its
    // images going to `folder`. Stops an earlier rendering first.
    void Start(const std::string& renderer, const std::string& documentPath, const std::string& folder,
               std::chrono::steady_clock::duration pageTimeLimit);

    // Reaps the renderer when it has ended; kills and reaps it when no new
    // page image has appeared in the folder for the page time limit.
    RenderingState Check();

    // Kills and reaps the renderer when it still runs; returns once it is
    // gone, so that nothing writes into the folder any more. A rendering
    // stopped this way counts as failed.
    void Stop();

    RenderingState State() const { return state_; }
    // The page images in the folder at the latest Check.
    int PagesSoFar() const { return pagesSoFar_; }

private:
    void Finish(RenderingState state);

    int pid_ = -1;
    RenderingState state_ = RenderingState::Ended;
    std::string folder_;
    int pagesSoFar_ = 0;
    std::chrono::steady_clock::duration pageTimeLimit_{};
    std::chrono::steady_clock::time_point lastProgress_{};
};

// The full paths of the "*.jpg" files of the folder in file-name order,
// which the zero-padded numbers make page order.
std::vector<std::string> ListPreviewImages(const std::string& folder);

} // namespace orvane
