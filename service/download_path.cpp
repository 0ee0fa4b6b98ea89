/*
 * Turns a request path into a file to serve in two stages: the text of the name is checked before
 * the disk is touched, then the real location once links are followed. The second stage catches a
 * link below the root that points out of it.
 */
#include "download_path.h"

#include <algorithm>
#include <system_error>

namespace orvane::service {

namespace fs = std::filesystem;

namespace {

bool HasParentSegment(const std::string& relative) {
    std::size_t start = 0;
    while (start <= relative.size()) {
        // Without a further slash, find gives npos and min ends the segment at the string's end.
        // "a/../b" yields "a", then ".." and true; "a..b" is one segment and passes.
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (relative.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool LooksUnsafe(const std::string& relative) {
    return relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos ||
           relative.find('\0') != std::string::npos || HasParentSegment(relative);
}

// True when `path` is `root` itself or lies below it (both canonical).
bool IsInside(const fs::path& root, const fs::path& path) {
    // Compares whole components: with root /srv/dl, /srv/dl2/f differs at dl2 and is outside,
    // though the root is a prefix of its text.
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

} // namespace

DownloadTarget ResolveDownload(const fs::path& root, const std::string& relative) {
    if (LooksUnsafe(relative)) {
        return {DownloadLookup::Refused, {}};
    }
    std::error_code error;
    const fs::path candidate = root / relative;
    if (!fs::exists(fs::symlink_status(candidate, error))) {
        return {DownloadLookup::Missing, {}};
    }
    const fs::path real = fs::canonical(candidate, error);
    if (error) {
        // A dangling link: it names something that is not there.
        return {DownloadLookup::Missing, {}};
    }
    if (!IsInside(root, real)) {
        return {DownloadLookup::Refused, {}};
    }
    if (!fs::is_regular_file(real, error)) {
        return {DownloadLookup::Missing, {}};
    }
    return {DownloadLookup::Found, real};
}

} // namespace orvane::service
