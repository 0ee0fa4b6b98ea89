#include "job_spool.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

constexpr mode_t kUserFolderMode = 0700;
constexpr mode_t kJobFileMode = 0600;
constexpr std::size_t kPasswordBufferSize = 16 * 1024;
constexpr std::size_t kLongestJobId = 18;
constexpr const char* kPartialPrefix = ".partial-";
constexpr const char* kPrograms[] = {"lumioui", "norvikui"};

struct SpoolUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The account of that exact name; a name holding a NUL is nobody's.
std::optional<SpoolUser> FindUser(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::vector<char> buffer(kPasswordBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return SpoolUser{found->pw_uid, found->pw_gid};
}

SpoolOutcome Refused(const std::string& why) {
    SpoolOutcome outcome;
    outcome.error = why;
    return outcome;
}

// A job that could not be written whole: tried again later when the
// machine is at fault (no space), refused when its input is.
SpoolOutcome NotWritten() {
    const int cause = errno;
    SpoolOutcome outcome = Refused("the job could not be written: " + std::string(std::strerror(cause)));
    outcome.retry = cause == ENOSPC || cause == EDQUOT || cause == EIO;
    return outcome;
}

// The user's folder below the root, opened without following a link; made
// (owned by the user, 0700) when missing. An existing entry must already be
// exactly that.
FileDescriptor OpenUserFolder(int root, const std::string& name, const SpoolUser& user, std::string& error) {
    if (mkdirat(root, name.c_str(), kUserFolderMode) == 0) {
        FileDescriptor made(openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!made.valid() || fchown(made.get(), user.uid, user.gid) != 0 ||
            fchmod(made.get(), kUserFolderMode) != 0) {
            error = "the user's spool folder could not be made: " + std::string(std::strerror(errno));
            return FileDescriptor();
        }
        return made;
    }
    FileDescriptor folder(openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.valid() || fstat(folder.get(), &info) != 0) {
        error = "the user's spool folder is not a folder";
        return FileDescriptor();
    }
    if (info.st_uid != user.uid || (info.st_mode & 07777) != kUserFolderMode) {
        error = "the user's spool folder is not the user's own with mode 0700";
        return FileDescriptor();
    }
    return folder;
}

// Writes a file of the folder under a partial name, then renames it into
// place; false (nothing left) when any step fails.
bool WriteIntoPlace(int folder, const std::string& name, const SpoolUser& user,
                    const std::function<bool(int)>& fill) {
    const std::string partial = kPartialPrefix + name;
    unlinkat(folder, partial.c_str(), 0);
    FileDescriptor file(
        openat(folder, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kJobFileMode));
    if (!file.valid()) {
        return false;
    }
    const bool written = fchown(file.get(), user.uid, user.gid) == 0 && fill(file.get()) &&
                         fsync(file.get()) == 0 && file.Close();
    if (!written || renameat(folder, partial.c_str(), folder, name.c_str()) != 0) {
        const int cause = errno;
        unlinkat(folder, partial.c_str(), 0);
        errno = cause;
        return false;
    }
    return true;
}

} // namespace

bool IsJobId(const std::string& text) {
    return !text.empty() && text.size() <= kLongestJobId &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsKnownProgram(const std::string& program) {
    return std::any_of(std::begin(kPrograms), std::end(kPrograms),
                       [&](const char* known) { return program == known; });
}

std::string JobBaseName(const std::string& jobId, const std::string& program) {
    return jobId + "-" + program;
}

std::string JobDataName(const std::string& jobId, const std::string& program,
                        const std::string& contentType) {
    const char* extension = ".job";
    if (contentType == "application/pdf") {
        extension = ".pdf";
    } else if (contentType == "application/postscript" || contentType == "application/vnd.cups-postscript") {
        extension = ".ps";
    }
    return JobBaseName(jobId, program) + extension;
}

std::string EscapeInfoValue(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string UnescapeInfoValue(const std::string& stored) {
    std::string value;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\\' && i + 1 < stored.size()) {
            const char next = stored[++i];
            value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            value += stored[i];
        }
    }
    return value;
}

std::string JobInfoText(const SpoolRequest& request) {
    return "program=" + request.program + "\ncontent-type=" + EscapeInfoValue(request.contentType) +
           "\ntitle=" + EscapeInfoValue(request.title) + "\n";
}

SpoolOutcome SpoolJobForUser(const SpoolRequest& request, int input) {
    if (!IsJobId(request.jobId)) {
        return Refused("the job id is not a number");
    }
    if (!IsKnownProgram(request.program)) {
        return Refused("no such Orvane program");
    }
    const std::optional<SpoolUser> user = FindUser(request.userName);
    if (!user) {
        return Refused("the job's user is not known on this machine");
    }
    FileDescriptor root(open(request.spoolRoot.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) {
        return Refused("the spool folder cannot be opened");
    }
    std::string error;
    const FileDescriptor folder = OpenUserFolder(root.get(), std::to_string(user->uid), *user, error);
    if (!folder.valid()) {
        return Refused(error);
    }
    const std::string dataName = JobDataName(request.jobId, request.program, request.contentType);
    const std::string infoName = JobBaseName(request.jobId, request.program) + kJobInfoExtension;
    if (!WriteIntoPlace(folder.get(), dataName, *user, [&](int file) { return CopyAll(input, file); })) {
        return NotWritten();
    }
    const std::string info = JobInfoText(request);
    if (!WriteIntoPlace(folder.get(), infoName, *user, [&](int file) { return WriteAll(file, info); })) {
        SpoolOutcome outcome = NotWritten();
        unlinkat(folder.get(), dataName.c_str(), 0);
        return outcome;
    }
    SpoolOutcome outcome;
    outcome.delivered = true;
    const std::string userFolder = request.spoolRoot + "/" + std::to_string(user->uid) + "/";
    outcome.dataPath = userFolder + dataName;
    outcome.infoPath = userFolder + infoName;
    return outcome;
}

} // namespace orvane
