#pragma once

#include <string>

namespace orvane {

// Text files read whole are limited to this many bytes.
inline constexpr std::size_t kMaxTextFileBytes = 90000;

// The first kMaxTextFileBytes bytes of a file; "" when it cannot be opened.
std::string ReadTextFile(const std::string& path);

} // namespace orvane
