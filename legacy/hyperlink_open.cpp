#include "hyperlink_open.h"

#include "platform/process_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kOpener = "xdg-open";
constexpr const char* kErrorPrefix = "Unable to open hyperlink:\n\n";

// The error table's codes that xdg-open's outcomes stand for.
constexpr int kOutOfResources = 0;
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kNotEnoughMemory = 8;
constexpr int kAssociationIncomplete = 27;
constexpr int kNoAssociation = 31;

// xdg-open's exit statuses.
constexpr int kOpenerSyntaxError = 1;
constexpr int kOpenerFileMissing = 2;
constexpr int kOpenerToolMissing = 3;
constexpr int kOpenerActionFailed = 4;
// The status an opener that ended by a signal is told by.
constexpr int kEndedBySignal = -1;
// Codes above this one mean success.
constexpr int kLastErrorCode = 32;

struct ErrorRow {
    int code;
    const char* text;
};

constexpr ErrorRow kErrorTable[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied\naccess to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred. "},
    {27, "The filename association is\nincomplete or invalid."},
    {28, "The DDE transaction could not\nbe completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {31, "There is no application associated\nwith the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
};

// The opener on PATH, as the shell would find it; "" when there is none.
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = folders.find(':', start);
        const std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return {};
}

int CodeForStartError(int error) {
    switch (error) {
    case ENOMEM:
        return kNotEnoughMemory;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    case EAGAIN:
        return kOutOfResources;
    default:
        return kNoAssociation;
    }
}

int CodeForExitStatus(int status) {
    switch (status) {
    case 0:
        return kOpenSucceeded;
    case kOpenerSyntaxError:
    case kOpenerActionFailed:
        return kAssociationIncomplete;
    case kOpenerFileMissing:
        return kFileNotFound;
    case kOpenerToolMissing:
        return kNoAssociation;
    default:
        // Any other status is told as itself ("Unknown Error (9) occurred."),
        // never as a code that would read as success.
        return status > kLastErrorCode ? -status : status;
    }
}

// On the opener's own thread: waits for it to end, however long that
// takes, reaps it and sends its code.
void ReportWhenEnded(pid_t pid, int reportTo) {
    int status = 0;
    pid_t ended = 0;
    do {
        ended = waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    const int exitStatus = (ended == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : kEndedBySignal;
    const int code = CodeForExitStatus(exitStatus);
    send(reportTo, &code, sizeof code, MSG_NOSIGNAL);
    close(reportTo);
}

} // namespace

Opening StartOpeningWithDefaultProgram(const std::string& target) {
    Opening opening;
    const std::string opener = FindOnPath(kOpener);
    if (opener.empty()) {
        opening.code = kNoAssociation;
        return opening;
    }
    // A socket rather than a pipe: should the window side be gone when the
    // opener ends, the report is dropped without a SIGPIPE.
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        opening.code = CodeForStartError(errno);
        return opening;
    }
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    const StartedProcess started =
        StartProcess({opener, target}, {StreamMode::Null, StreamMode::Inherit, StreamMode::Inherit});
    if (started.pid <= 0) {
        opening.code = CodeForStartError(started.startError);
        return opening;
    }
    try {
        std::thread reaper(ReportWhenEnded, started.pid, writeEnd.get());
        writeEnd.Release();
        reaper.detach();
    } catch (const std::system_error&) {
        // No thread to wait with: the opener runs on, and its outcome
        // cannot be told.
        opening.code = kOutOfResources;
        return opening;
    }
    opening.ended = std::move(readEnd);
    return opening;
}

int ReadOpeningOutcome(int ended) {
    int code = kOutOfResources;
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&code);
    while (got < sizeof code) {
        const ssize_t n = recv(ended, bytes + got, sizeof code - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return kOutOfResources;
        }
        got += static_cast<std::size_t>(n);
    }
    return code;
}

std::string OpenErrorText(int code) {
    for (const auto& row : kErrorTable) {
        if (row.code == code) {
            return std::string(kErrorPrefix) + row.text;
        }
    }
    char unknown[64];
    std::snprintf(unknown, sizeof unknown, "Unknown Error (%d) occurred.", code);
    return std::string(kErrorPrefix) + unknown;
}

} // namespace orvane
