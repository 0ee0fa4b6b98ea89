#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::service {

enum class DownloadLookup { Found, Missing, Refused };

struct DownloadTarget {
    DownloadLookup lookup = DownloadLookup::Missing;
    std::filesystem::path file;
};

// Finds `relative` (the decoded request path below the downloads prefix)
// inside `root`, which must already be canonical. Anything that could leave
// the folder is refused: empty or absolute names, ".." segments, backslashes,
// NUL bytes, and names whose real location (symbolic links followed) is
// outside `root`.
DownloadTarget ResolveDownload(const std::filesystem::path& root, const std::string& relative);

} // namespace orvane::service
