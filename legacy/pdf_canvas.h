#pragma once

#include <memory>
#include <string>

class QPainter;
class QPdfWriter;

namespace orvane {

// A small PDF drawing layer with the four operations the cover page needs:
// open a document, begin a page of a given size with a drawing surface whose
// unit is 1/1440 inch, end the page, close (which writes the file).
class PdfCanvas {
public:
    static constexpr int kUnitsPerInch = 1440;

    PdfCanvas();
    ~PdfCanvas();
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    // False when the file cannot be written.
    bool Open(const std::string& path);
    // The page's painter, or nullptr when the document is not open. Width
    // and height in 1/1440 inch; the painter draws in the same unit.
    QPainter* BeginPage(int width, int height);
    // Pages are finished by the next BeginPage or by Close; nothing to do here
    // but keep the four operations of the drawing layer.
    void EndPage();
    // Writes the file; true when it was written.
    bool Close();

private:
    std::string path_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
};

} // namespace orvane
