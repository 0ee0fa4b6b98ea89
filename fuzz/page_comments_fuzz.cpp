// The page comments of a printed PostScript document, which the print agent
// reads to tell a front-end how many pages a job has: whatever anybody
// prints reaches this scan. The first byte picks the check: the comment
// scan, fed the rest in pieces whose sizes the next bytes give, or the
// declared count of a header and a trailer (two texts).
#include "fuzz/fuzz_support.h"
#include "printing/page_count.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::CountOf;
using orvane::fuzz::FuzzInput;

enum Scan : unsigned { Comments, Declared, ScanCount };

constexpr unsigned kLargestPiece = 64;

orvane::PageComments ScanWhole(std::string_view document) {
    orvane::PageCommentScan scan;
    scan.Feed(document);
    return scan.Finish();
}

void CheckComments(FuzzInput& input) {
    const unsigned piece = 1 + input.Choice(kLargestPiece);
    const std::string document = input.Rest();
    orvane::PageCommentScan scan;
    for (std::size_t at = 0; at < document.size(); at += piece) {
        scan.Feed(std::string_view(document).substr(at, piece));
    }
    const orvane::PageComments pieces = scan.Finish();
    const orvane::PageComments whole = ScanWhole(document);
    Check(pieces.pages == whole.pages && pieces.wrapsNonConforming == whole.wrapsNonConforming,
          "the pieces a document comes in change nothing");
    Check(whole.pages >= 0, "a count is never negative");
    Check(static_cast<std::size_t>(whole.pages) <= CountOf(document, "%%Page:"),
          "every page counted has its comment");
    Check(!whole.wrapsNonConforming || Contains(document, "%%BeginDocument:"),
          "only an embedded document can lack page comments");
}

void CheckDeclared(FuzzInput& input) {
    const std::string header = input.Text();
    const std::string trailer = input.Rest();
    const int pages = orvane::DeclaredPostScriptPages(header, trailer);
    Check(pages >= -1, "a count is a number of pages or -1");
    if (!Contains(header, "%%Pages:")) {
        Check(pages == -1, "a header without %%Pages: declares nothing");
    }
    if (pages >= 0) {
        Check(Contains(header + "\n" + trailer, std::to_string(pages)), "a count is one the document gives");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.Choice(ScanCount)) {
    case Comments:
        CheckComments(input);
        break;
    default:
        CheckDeclared(input);
        break;
    }
    return 0;
}
