#pragma once

#include <string>

namespace orvane {

// The user's temporary folder ($TMPDIR, else /tmp) with a trailing '/'.
std::string GetTempFolder();

} // namespace orvane
