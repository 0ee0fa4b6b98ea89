#pragma once

#include "platform/time_stamp.h"

#include <atomic>
#include <chrono>
#include <string>

namespace orvane {

// How a print job's intake ended. Only a converted job may be faxed: the
// captured file itself (PostScript, mostly) is never sent in the PDF's place.
enum class IntakeResult {
    Converted,          // the document to send is the PDF
    NoJob,              // no document was named (missing, empty, not a file)
    NotConverted,       // no PDF could be written (told by TellIntakeFailure)
    TimedOut,           // the conversion ran past its time limit (told likewise)
    GhostscriptMissing, // Ghostscript could not be started (told already)
};

enum class ConversionResult { Converted, Failed, TimedOut, NotStarted };

// Turns a captured print job into the PDF to send. `documentPath` starts as
// the file argument of the command line; afterwards it names the PDF when the
// conversion succeeded, else still the captured file (for its removal, never
// to be sent). A
// job that is not a regular file with content (a FIFO, a device, a folder,
// an empty file) is treated as missing: it is neither read nor converted and
// nothing is reserved for it.
// `installFolder` ends in '/'; the working folder is its "Files/".
// Shows the wait cursor meanwhile, and the Ghostscript-missing message.
IntakeResult PrepareDocument(std::string& documentPath, const std::string& installFolder,
                             const TimeStampSource& stamp = CurrentTimeStamp);

// PrepareDocument without a cursor or a message: it touches no window, so a
// window can run it on a thread of its own and keep painting. Ghostscript is
// ended as soon as `*stop` is set (the window closes); the job's files are
// then removed and the result is NotConverted.
IntakeResult ConvertPrintJob(std::string& documentPath, const std::string& installFolder,
                             const TimeStampSource& stamp, const std::atomic<bool>* stop);

// Whether the job was handed over but cannot be faxed: the window closes
// without sending.
bool IntakeFailed(IntakeResult result);

// Tells the user why a job that was handed over cannot be faxed (nothing for
// a result that needs no telling).
void TellIntakeFailure(IntakeResult result);

// How long one conversion may take: ORVANE_CONVERSION_SECONDS, else two
// minutes. A PostScript job is a program and may never end.
std::chrono::seconds ConversionTimeLimit();

// Runs the console Ghostscript of the installation on `input`, writing
// `output`, waits for it (at most ConversionTimeLimit(), and no longer than
// `stop`, when given, stays unset) and deletes `input`; NotStarted (and
// `input` kept) when Ghostscript cannot be started. Converted when Ghostscript ran and wrote a
// document: it exited cleanly, or it stopped at an error after pages that
// draw something; otherwise `output` is removed. Ghostscript's own output
// (its banner, its errors) is kept out of LumioUI's log unless ORVANE_DEBUG
// is "1".
ConversionResult ConvertToPdf(const std::string& input, const std::string& output,
                              const std::string& installFolder, const std::atomic<bool>* stop = nullptr);

// Ghostscript below the installation folder.
inline constexpr const char* kGhostscriptPath = "Xtra/PD/gs";
inline constexpr const char* kWorkingFolderName = "Files/";

} // namespace orvane
