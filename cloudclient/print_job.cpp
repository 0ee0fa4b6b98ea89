#include "print_job.h"

#include "cloudclient/pdf_content.h"
#include "cloudclient/reply_text.h"
#include "platform/file_descriptor.h"
#include "platform/ghostscript_arguments.h"
#include "platform/job_file.h"
#include "platform/message_service.h"
#include "platform/process_runner.h"
#include "platform/unique_file.h"
#include "platform/wait_cursor.h"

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

} // namespace

bool ConvertToPdf(const std::string& input, const std::string& output, const std::string& installFolder) {
    ScopedWaitCursor waitCursor;
    const ProcessOutcome outcome = RunProcessAndWait(GhostscriptArguments(input, output, installFolder));
    if (!outcome.started) {
        ShowMessage(kMessageCaption, kGhostscriptMissingText, MessageIcon::Warning);
        unlink(output.c_str());
        return false;
    }
    unlink(input.c_str());
    // Ghostscript exits with 1 for any PostScript error, also one after every
    // page was drawn; it leaves a blank page behind when it gave up before
    // the first. A clean exit, or an error after pages that draw something,
    // is a document.
    const bool cleanExit = outcome.exitCode == 0;
    const bool pagesBeforeError = outcome.exitCode > 0 && PdfHasDrawnContent(output);
    if (IsNonEmptyRegularFile(output) && (cleanExit || pagesBeforeError)) {
        return true;
    }
    unlink(output.c_str());
    return false;
}

void PrepareDocument(std::string& documentPath, const std::string& installFolder,
                     const TimeStampSource& stamp) {
    documentPath = TrimWhiteSpace(documentPath);
    // Checked before anything is reserved, so a job that is no document
    // leaves nothing behind in the working folder.
    const FileDescriptor job(OpenPrintJob(documentPath));
    if (job.get() < 0) {
        return;
    }
    const std::string folder = installFolder + kWorkingFolderName;
    // A folder that cannot be made shows up below as names that cannot be
    // reserved; the captured file is then sent as it is.
    mkdir(folder.c_str(), kWorkingFolderMode);

    const std::optional<std::string> pdfPath =
        ReserveUniqueFile(folder, kJobFilePrefix, stamp(), kPdfExtension);
    if (!pdfPath) {
        return;
    }
    const std::optional<std::string> copyPath =
        ReserveUniqueFile(folder, kJobFilePrefix, stamp(), kCopyExtension);
    if (!copyPath) {
        unlink(pdfPath->c_str());
        return;
    }
    // Without a copy there is nothing to convert: Ghostscript would turn the
    // empty reserved file into a blank page and the job would be lost.
    if (!CopyIntoReservedFile(job.get(), *copyPath)) {
        unlink(copyPath->c_str());
        unlink(pdfPath->c_str());
        return;
    }
    // ConvertToPdf has removed the copy once Ghostscript ran, and the PDF
    // when it failed; the names are free again and may already belong to the
    // next job of this second, so they are not touched here any more.
    if (ConvertToPdf(*copyPath, *pdfPath, installFolder)) {
        RemoveJobFile(documentPath);
        documentPath = *pdfPath;
    }
}

} // namespace orvane
