// The preview's rendering, in a process of its own so that the preview can
// always end it: the Ghostscript library cannot be interrupted, and a
// document may never end. NorvikUI's preview starts it and kills it when the
// window closes or the document makes no page for too long.
//
//   norvik-preview-render DOCUMENT FOLDER PARENT_PID
//
// The page images go to FOLDER as the preview names them. PARENT_PID is the
// process that started it: when that process goes (killed, say), so does
// this one, and the pages nobody would look at are not rendered.

#include "legacy/preview_pages.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int kArgumentCount = 4;
constexpr int kDocumentArgument = 1;
constexpr int kFolderArgument = 2;
constexpr int kParentArgument = 3;

bool ParsePid(std::string_view text, pid_t& pid) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    return error == std::errc() && end == text.data() + text.size() && pid > 0;
}

// Killed with its parent. The parent may have gone before the request was
// made, in which case this process has a new parent already.
bool TiedToParent(pid_t parent) {
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

} // namespace

int main(int argc, char** argv) {
    pid_t parent = 0;
    if (argc != kArgumentCount || !ParsePid(argv[kParentArgument], parent)) {
        std::fputs("usage: norvik-preview-render DOCUMENT FOLDER PARENT_PID\n", stderr);
        return orvane::kRendererBadArguments;
    }
    if (!TiedToParent(parent)) {
        return orvane::kRendererBadArguments;
    }
    orvane::RasterizeDocument(argv[kDocumentArgument], argv[kFolderArgument]);
    return orvane::kRendererDone;
}
