#pragma once

#include <cstdint>
#include <functional>

namespace orvane {

// received so far, total (-1 when the size is unknown); called on the caller's thread during the download,
// often enough that a window can repaint from it.
using DownloadProgress = std::function<void(std::uint64_t received, std::int64_t total)>;

} // namespace orvane
