#pragma once

#include <string>

namespace orvane {

// "-sOutputFile=" and the path as Ghostscript must be told it: it reads "%d"
// and the like in an output name as a page-number template, so every "%" is
// doubled ("%%" is its literal percent sign).
std::string GhostscriptOutputFileArgument(const std::string& path);

} // namespace orvane
