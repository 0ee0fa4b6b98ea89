#pragma once

#include <string>

namespace orvane {

// How many pages a printed document has, for the front-ends' "-pages"
// argument: a PDF's page count from pdfinfo; a PostScript file's from the
// "%%Pages:" comment that print systems write, else by drawing it with
// Ghostscript's bbox device, which reports each page. 0 when it cannot be
// told. `path` must be absolute.
int CountPages(const std::string& path);

// The "%%Pages: N" comment of a PostScript document's header, or of its
// trailer when the header says "(atend)"; -1 without a usable one.
int DeclaredPostScriptPages(const std::string& header, const std::string& trailer);

} // namespace orvane
