// The preview's rendering in a process of its own, as NorvikUI's first
// preview runs it: the Ghostscript library is loaded by this first
// rendering. The preview benchmark times this program against the console
// gs, each started afresh.
//
// preview_probe DOCUMENT FOLDER   (exit 0 when pages were rendered)

#include "legacy/preview_pages.h"

#include <cstdio>

namespace {

constexpr int kExitRendered = 0;
constexpr int kExitNoPages = 1;
constexpr int kExitBadArguments = 2;

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: preview_probe DOCUMENT FOLDER\n", stderr);
        return kExitBadArguments;
    }
    orvane::RasterizeDocument(argv[1], argv[2]);
    return orvane::ListPreviewImages(argv[2]).empty() ? kExitNoPages : kExitRendered;
}
