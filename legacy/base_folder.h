#pragma once

#include <string>

namespace orvane {

// NorvikUI's base folder, with a trailing '/': $NORVIK_HOME, else the
// product's fixed folder. It holds the cover design ("Xtra/cvpage.pdf"),
// the tools ("Xtra/PD/stamptk", "Xtra/PD/gs") and receives the text page of
// each cover page.
std::string NorvikBaseFolder();

inline constexpr const char* kNorvikHomeVariable = "NORVIK_HOME";
inline constexpr const char* kDefaultNorvikHome = "/opt/norvik";

} // namespace orvane
