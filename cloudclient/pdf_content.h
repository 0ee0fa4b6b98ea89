#pragma once

#include <string>

namespace orvane {

// Whether a PDF that Ghostscript wrote draws anything. Ghostscript closes
// every PDF with at least one page: when it gave up on its input before any
// page was finished, that page is blank, its content only the page set-up
// ("q 0.1 0 0 0.1 0 0 cm Q"). A stream with any other operator, or any font
// or picture data, is drawn content. False when the file cannot be read.
bool PdfHasDrawnContent(const std::string& path);

// The same judgement on a PDF's bytes.
bool PdfBytesHaveDrawnContent(const std::string& pdf);

} // namespace orvane
