#pragma once

#include "platform/time_stamp.h"

#include <string>

namespace orvane {

// Turns a captured print job into the PDF to send. `documentPath` starts as
// the file argument of the command line; afterwards it names the file to
// attach: the PDF when the conversion succeeded, else the captured file. A
// job that is not a regular file with content (a FIFO, a device, a folder,
// an empty file) is treated as missing: it is neither read nor converted and
// nothing is reserved for it.
// `installFolder` ends in '/'; the working folder is its "Files/".
void PrepareDocument(std::string& documentPath, const std::string& installFolder,
                     const TimeStampSource& stamp = CurrentTimeStamp);

// Runs the console Ghostscript of the installation on `input`, writing
// `output`, waits for it and deletes `input`. Shows "File missing. Please
// reinstall the software" when Ghostscript cannot be started (and keeps
// `input`). Returns true when Ghostscript ran and wrote a document: it
// exited cleanly, or it stopped at an error after pages that draw something;
// otherwise `output` is removed.
bool ConvertToPdf(const std::string& input, const std::string& output, const std::string& installFolder);

// Ghostscript below the installation folder.
inline constexpr const char* kGhostscriptPath = "Xtra/PD/gs";
inline constexpr const char* kWorkingFolderName = "Files/";

} // namespace orvane
