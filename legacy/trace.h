#pragma once

#include <string>

namespace orvane {

// One diagnostic line of NorvikUI on the standard error stream, as the
// framework's trace would write it: "NorvikUI: " and the text, its bytes as
// they are (paths and titles may hold anything). Nothing reads it.
void NorvikTrace(const std::string& line);

} // namespace orvane
