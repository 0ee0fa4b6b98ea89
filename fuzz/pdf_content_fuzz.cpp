// The judgement whether a PDF draws anything (cloudclient/pdf_content.h),
// which decides whether the document of a failed conversion is still sent.
// The first two bytes give how many of the rest are the PDF; the bytes after
// it are a tail to append.
//
// Properties: a PDF without any stream draws nothing, and bytes appended
// after a PDF that bring no new "stream" keyword (and so no new stream and no
// new end of one) leave the judgement as it was.
#include "cloudclient/pdf_content.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using orvane::fuzz::Check;
using orvane::fuzz::FuzzInput;

constexpr std::string_view kStreamKeyword = "stream";

std::size_t KeywordCount(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(kStreamKeyword); at != std::string::npos;
         at = text.find(kStreamKeyword, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::size_t pdfLength = input.Uint16();
    const std::string rest = input.Rest();
    const std::string pdf = rest.substr(0, pdfLength);
    const std::string tail = rest.substr(pdf.size());

    const bool drawn = orvane::PdfBytesHaveDrawnContent(pdf);
    if (KeywordCount(pdf) == 0) {
        Check(!drawn, "a PDF without a stream draws nothing");
    }
    const std::string longer = pdf + tail;
    if (KeywordCount(longer) == KeywordCount(pdf)) {
        Check(orvane::PdfBytesHaveDrawnContent(longer) == drawn,
              "bytes after the last stream keyword leave the judgement as it was");
    }
    return 0;
}
