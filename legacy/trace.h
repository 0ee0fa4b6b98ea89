#pragma once

#include <string>

namespace orvane {

// One diagnostic line of NorvikUI on the standard error stream, as the
// framework's trace would write it: "NorvikUI: " and the text, its bytes as
// they are (paths and titles may hold anything). Nothing reads it.
void NorvikTrace(const std::string& line);

// The same, written only when ORVANE_DEBUG is "1": what a user has no use
// for in the session's log, but whoever looks into the order of the
// window's documents does.
void NorvikDebugTrace(const std::string& line);

} // namespace orvane
