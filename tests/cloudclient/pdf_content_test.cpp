// Whether a PDF draws anything: the judgement that decides whether the PDF of
// a conversion that failed part-way is still sent, on hand-made PDFs.
#include "cloudclient/pdf_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace {

// The content Ghostscript writes for a page on which nothing was drawn.
const std::string kBlankPage = "q 0.1 0 0 0.1 0 0 cm Q";
// Sets up the page exactly as kBlankPage does, then moves to a point, adds a line and strokes it,
// so a difference in verdict can only come from the drawing operators.
const std::string kLine = "q 0.1 0 0 0.1 0 0 cm 0 0 m 100 100 l S Q";

// compressBound gives the largest size the result can need, and compress then writes the real size
// back into size. The output is in zlib format, which is what /FlateDecode names.
std::string Deflated(const std::string& content) {
    uLongf size = compressBound(content.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(content.data()), content.size()),
              Z_OK);
    // Cuts off the unused end of the buffer, which would otherwise follow the compressed data as
    // zero bytes.
    out.resize(size);
    return out;
}

std::string StreamObject(const std::string& dictionary, const std::string& data,
                         const std::string& lineEnd = "\n") {
    return "1 0 obj\n<< " + dictionary + " >>\nstream" + lineEnd + data + "\nendstream\nendobj\n";
}

// No page tree is written, and the root names an object these cases don't define, so no expected
// verdict rests on walking from the root to a page.
std::string Pdf(const std::string& objects) {
    return "%PDF-1.7\n" + objects + "trailer\n<< /Root 2 0 R >>\n%%EOF\n";
}

struct DrawnContentCase {
    const char* what;
    std::string pdf;
    bool drawn;
};

// Doubt is settled in two ways. A complete stream that can't be inflated counts as drawn, while a
// stream with no endstream counts as not drawn, even though a line operator is readable in it.
TEST(PdfContentTest, DrawnContentIsAnyOperatorBeyondThePageSetUp) {
    const std::vector<DrawnContentCase> cases = {
        {"no bytes", "", false},
        {"no stream", Pdf("1 0 obj\n<< /Type /Catalog >>\nendobj\n"), false},
        {"the blank page, plain", Pdf(StreamObject("/Length 22", kBlankPage)), false},
        {"the blank page, deflated", Pdf(StreamObject("/Filter /FlateDecode", Deflated(kBlankPage))), false},
        {"the blank page after CR LF", Pdf(StreamObject("/Length 22", kBlankPage, "\r\n")), false},
        {"a line, plain", Pdf(StreamObject("/Length 40", kLine)), true},
        {"a line, deflated", Pdf(StreamObject("/Filter /FlateDecode", Deflated(kLine))), true},
        {"a line after a blank page",
         Pdf(StreamObject("/Length 22", kBlankPage) + StreamObject("/Length 40", kLine)), true},
        {"text only in the document's description",
         Pdf(StreamObject("/Type /Metadata /Subtype /XML", "<x:xmpmeta>Fax</x:xmpmeta>")), false},
        {"deflated data that does not inflate", Pdf(StreamObject("/Filter /FlateDecode", "not deflate")),
         true},
        {"a line in a stream without its end", "%PDF-1.7\n1 0 obj\n<< >>\nstream\n0 0 m 9 9 l S", false},
        {"only the end of a stream", Pdf("endstream\nendobj\n"), false},
    };
    for (const DrawnContentCase& c : cases) {
        EXPECT_EQ(orvane::PdfBytesHaveDrawnContent(c.pdf), c.drawn) << c.what;
    }
}

} // namespace
