#pragma once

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

// The full paths of the "*.jpg" files of the folder in file-name order,
// which the zero-padded numbers make page order.
std::vector<std::string> ListPreviewImages(const std::string& folder);

} // namespace orvane
