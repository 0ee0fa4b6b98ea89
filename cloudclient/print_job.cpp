#include "print_job.h"

#include "cloudclient/diagnostics.h"
#include "cloudclient/pdf_content.h"
#include "cloudclient/reply_text.h"
#include "platform/environment.h"
#include "platform/file_descriptor.h"
#include "platform/ghostscript_arguments.h"
#include "platform/job_file.h"
#include "platform/message_service.h"
#include "platform/process_runner.h"
#include "platform/unique_file.h"
#include "platform/wait_cursor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kMessageCaption = "Fax";
constexpr const char* kGhostscriptMissingText = "File missing. Please reinstall the software";
constexpr const char* kJobFilePrefix = "Fax_";
constexpr const char* kPdfExtension = ".pdf";
constexpr const char* kCopyExtension = ".ps";
constexpr const char* kNotConvertedText =
    "The document could not be made into a PDF, so it was not sent. Please print it again.";
constexpr const char* kTimedOutText =
    "The document took too long to make into a PDF, so it was not sent. Please print it again.";
// A PDF ends with its end-of-file marker, within the last kilobyte (the
// format allows trailing bytes there).
constexpr const char* kPdfEndMarker = "%%EOF";
constexpr off_t kPdfEndSearchBytes = 1024;
constexpr const char* kConversionSecondsVariable = "ORVANE_CONVERSION_SECONDS";
constexpr std::chrono::seconds kDefaultConversionTimeLimit{120};

// The working folder and the files in it (made owner-only when reserved)
// hold the user's documents: nobody else may read them.
constexpr mode_t kWorkingFolderMode = 0700;

// Copies the open job into the reserved file itself (no O_CREAT), so the copy
// keeps the reserved file's owner-only mode whatever the job's mode is.
bool CopyIntoReservedFile(int job, const std::string& reserved) {
    const int to = open(reserved.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (to < 0) {
        return false;
    }
    const bool copied = CopyAll(job, to);
    return close(to) == 0 && copied;
}

// The captured job, open for reading, when it is a document at all: a
// regular file with something in it. A FIFO, a device, a folder or an
// empty file (nothing was printed) is treated as a missing job; -1 then.
int OpenPrintJob(const std::string& path) {
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size == 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> GhostscriptArguments(const std::string& input, const std::string& output,
                                              const std::string& installFolder) {
    return {installFolder + kGhostscriptPath,      "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
            GhostscriptOutputFileArgument(output), input};
}

// Ghostscript ends well (exit 0) even when it could not write the whole PDF
// (a full disk, a file size limit: it only prints an ioerror); such a PDF is
// cut off before its end-of-file marker.
bool PdfIsComplete(const std::string& path) {
    const FileDescriptor file(OpenRegularFileForReading(path));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        return false;
    }
    const off_t length = std::min(info.st_size, kPdfEndSearchBytes);
    std::string tail(static_cast<std::size_t>(length), '\0');
    const ssize_t got = pread(file.get(), tail.data(), tail.size(), info.st_size - length);
    return got == length && tail.find(kPdfEndMarker) != std::string::npos;
}

// Ghostscript reads nothing of ours, and what it prints (a banner on every
// run) would only fill the log of whoever started LumioUI.
ProcessOptions GhostscriptOptions(const std::atomic<bool>* stop) {
    const StreamMode printed = DiagnosticsWanted() ? StreamMode::Inherit : StreamMode::Null;
    ProcessOptions options{StreamMode::Null, printed, printed};
    options.timeLimit = ConversionTimeLimit();
    options.stop = stop;
    return options;
}

IntakeResult IntakeResultOf(ConversionResult conversion) {
    switch (conversion) {
    case ConversionResult::Converted:
        return IntakeResult::Converted;
    case ConversionResult::TimedOut:
        return IntakeResult::TimedOut;
    case ConversionResult::NotStarted:
        return IntakeResult::GhostscriptMissing;
    case ConversionResult::Failed:
        break;
    }
    return IntakeResult::NotConverted;
}

} // namespace

std::chrono::seconds ConversionTimeLimit() {
    return SecondsSetting(kConversionSecondsVariable, kDefaultConversionTimeLimit);
}

bool IntakeFailed(IntakeResult result) {
    return result != IntakeResult::Converted && result != IntakeResult::NoJob;
}

void TellIntakeFailure(IntakeResult result) {
    if (result == IntakeResult::GhostscriptMissing) {
        ShowMessage(kMessageCaption, kGhostscriptMissingText, MessageIcon::Warning);
    } else if (result == IntakeResult::NotConverted) {
        ShowMessage(kMessageCaption, kNotConvertedText, MessageIcon::Error);
    } else if (result == IntakeResult::TimedOut) {
        ShowMessage(kMessageCaption, kTimedOutText, MessageIcon::Error);
    }
}

ConversionResult ConvertToPdf(const std::string& input, const std::string& output,
                              const std::string& installFolder, const std::atomic<bool>* stop) {
    const ProcessOutcome outcome =
        RunProcessAndWait(GhostscriptArguments(input, output, installFolder), GhostscriptOptions(stop));
    if (!outcome.started) {
        unlink(output.c_str());
        return ConversionResult::NotStarted;
    }
    unlink(input.c_str());
    if (outcome.timedOut || outcome.abandoned) {
        unlink(output.c_str());
        return outcome.timedOut ? ConversionResult::TimedOut : ConversionResult::Failed;
    }
    // Ghostscript exits with 1 for any PostScript error, also one after every
    // page was drawn; it leaves a blank page behind when it gave up before
    // the first. A clean exit, or an error after pages that draw something,
    // is a document.
    const bool cleanExit = outcome.exitCode == 0;
    const bool pagesBeforeError = outcome.exitCode > 0 && PdfHasDrawnContent(output);
    if (PdfIsComplete(output) && (cleanExit || pagesBeforeError)) {
        return ConversionResult::Converted;
    }
    unlink(output.c_str());
    return ConversionResult::Failed;
}

IntakeResult PrepareDocument(std::string& documentPath, const std::string& installFolder,
                             const TimeStampSource& stamp) {
    ScopedWaitCursor waitCursor;
    const IntakeResult result = ConvertPrintJob(documentPath, installFolder, stamp, nullptr);
    if (result == IntakeResult::GhostscriptMissing) {
        TellIntakeFailure(result);
    }
    return result;
}

IntakeResult ConvertPrintJob(std::string& documentPath, const std::string& installFolder,
                             const TimeStampSource& stamp, const std::atomic<bool>* stop) {
    documentPath = TrimWhiteSpace(documentPath);
    // Checked before anything is reserved, so a job that is no document
    // leaves nothing behind in the working folder.
    const FileDescriptor job(OpenPrintJob(documentPath));
    if (job.get() < 0) {
        return IntakeResult::NoJob;
    }
    const std::string folder = installFolder + kWorkingFolderName;
    // A folder that cannot be made shows up below as names that cannot be
    // reserved: no PDF can be written then.
    mkdir(folder.c_str(), kWorkingFolderMode);

    const std::optional<std::string> pdfPath =
        ReserveUniqueFile(folder, kJobFilePrefix, stamp(), kPdfExtension);
    if (!pdfPath) {
        return IntakeResult::NotConverted;
    }
    const std::optional<std::string> copyPath =
        ReserveUniqueFile(folder, kJobFilePrefix, stamp(), kCopyExtension);
    if (!copyPath) {
        unlink(pdfPath->c_str());
        return IntakeResult::NotConverted;
    }
    // Without a copy there is nothing to convert: Ghostscript would turn the
    // empty reserved file into a blank page and the job would be lost.
    if (!CopyIntoReservedFile(job.get(), *copyPath)) {
        unlink(copyPath->c_str());
        unlink(pdfPath->c_str());
        return IntakeResult::NotConverted;
    }
    // ConvertToPdf has removed the copy once Ghostscript ran, and the PDF
    // when it failed; the names are free again and may already belong to the
    // next job of this second, so they are not touched here any more.
    const ConversionResult conversion = ConvertToPdf(*copyPath, *pdfPath, installFolder, stop);
    if (conversion == ConversionResult::Converted) {
        RemoveJobFile(documentPath);
        documentPath = *pdfPath;
    }
    return IntakeResultOf(conversion);
}

} // namespace orvane
