#include "job_spool.h"

#include "platform/file_descriptor.h"
#include "printing/spooled_jobs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
constexpr const char* kEmptyDocumentReason =
    "the document was empty: the print system passed on no page of it";
// Far more jobs of one id than CUPS resets could leave waiting.
constexpr int kMostSequences = 1000;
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

// Makes the user's folder under a name of this run's own and gives it the
// folder's name only once it is the user's with mode 0700: an agent that
// sees the name appear can watch and lock it at once (made under its name,
// it would be root's for a moment, and an agent woken by it could not watch
// it and would sleep through the job). Invalid when it was not made here:
// another job made it first, or it could not be made (`error` then says why).
FileDescriptor MakeUserFolder(int root, const std::string& name, const SpoolUser& user, std::string& error) {
    const std::string partial = kPartialPrefix + name + "-" + std::to_string(getpid());
    unlinkat(root, partial.c_str(), AT_REMOVEDIR); // an empty one of a run cut off before
    if (mkdirat(root, partial.c_str(), kUserFolderMode) != 0) {
        return FileDescriptor();
    }
    FileDescriptor made(openat(root, partial.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const bool ready = made.valid() && fchown(made.get(), user.uid, user.gid) == 0 &&
                       fchmod(made.get(), kUserFolderMode) == 0;
    if (ready && renameat2(root, partial.c_str(), root, name.c_str(), RENAME_NOREPLACE) == 0) {
        return made;
    }
    if (!ready) {
        error = "the user's spool folder could not be made: " + std::string(std::strerror(errno));
    }
    unlinkat(root, partial.c_str(), AT_REMOVEDIR);
    return FileDescriptor();
}

// The user's folder below the root, opened without following a link; made
// (owned by the user, 0700) when missing. An existing entry must already be
// exactly that.
FileDescriptor OpenUserFolder(int root, const std::string& name, const SpoolUser& user, std::string& error) {
    if (FileDescriptor made = MakeUserFolder(root, name, user, error); made.valid() || !error.empty()) {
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

// A file of the folder written whole under a partial name, the user's own;
// removed again when it goes out of scope. The partial name has the final
// name in it, so that a left-over of a crashed run is recognisably ours.
class PartialFile {
public:
    PartialFile(int folder, const std::string& name) : folder_(folder), name_(kPartialPrefix + name) {}
    ~PartialFile() { unlinkat(folder_, name_.c_str(), 0); }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // False (errno set) when it cannot be written whole.
    bool Write(const SpoolUser& user, const std::function<bool(int)>& fill) {
        unlinkat(folder_, name_.c_str(), 0);
        FileDescriptor file(openat(folder_, name_.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kJobFileMode));
        if (!file.valid()) {
            return false;
        }
        struct stat info {};
        const bool written = fchown(file.get(), user.uid, user.gid) == 0 && fill(file.get()) &&
                             fsync(file.get()) == 0 && fstat(file.get(), &info) == 0;
        size_ = info.st_size;
        return file.Close() && written;
    }

    off_t size() const { return size_; }

    // Gives the file a second name, never replacing an entry that has it
    // (errno EEXIST then).
    bool LinkAs(const std::string& name) const {
        return linkat(folder_, name_.c_str(), folder_, name.c_str(), 0) == 0;
    }

private:
    int folder_;
    std::string name_;
    off_t size_ = 0;
};

bool EntryExists(int folder, const std::string& name) {
    struct stat info {};
    return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Gives the written files of a job their names: the first sequence whose
// names are all free. `names` gives a sequence's names, the document's
// before the one whose presence says the job is complete; each is taken
// with a link that never replaces. The sequence taken, or 0 (errno set).
int TakeFreeNames(int folder, const std::vector<const PartialFile*>& files,
                  const std::function<std::vector<std::string>(int)>& names) {
    for (int sequence = kFirstSequence; sequence <= kMostSequences; ++sequence) {
        const std::vector<std::string> wanted = names(sequence);
        const bool anyTaken = std::any_of(wanted.begin(), wanted.end(),
                                          [&](const std::string& name) { return EntryExists(folder, name); });
        if (anyTaken) {
            continue;
        }
        std::size_t linked = 0;
        while (linked < files.size() && files[linked]->LinkAs(wanted[linked])) {
            ++linked;
        }
        if (linked == files.size()) {
            return sequence;
        }
        const int cause = errno;
        for (std::size_t undo = 0; undo < linked; ++undo) {
            unlinkat(folder, wanted[undo].c_str(), 0);
        }
        if (cause != EEXIST) {
            errno = cause;
            return 0;
        }
    }
    errno = EEXIST;
    return 0;
}

// Leaves the user a notice of a job that came without a single byte.
SpoolOutcome RefuseEmptyDocument(int folder, const std::string& userFolder, const SpoolRequest& request,
                                 const SpoolUser& user) {
    SpoolOutcome outcome =
        Refused("the document is empty: nothing came through the print queue's filters (is one missing?)");
    outcome.documentEmpty = true;
    const std::string base = JobBaseName(request.jobId, request.program);
    PartialFile notice(folder, base + kUndeliveredExtension);
    const std::string text = UndeliveredNoticeText(request, kEmptyDocumentReason);
    if (!notice.Write(user, [&](int file) { return WriteAll(file, text); })) {
        return outcome;
    }
    const int sequence = TakeFreeNames(folder, {&notice}, [&](int candidate) {
        return std::vector<std::string>{JobBaseName(request.jobId, request.program, candidate) +
                                        kUndeliveredExtension};
    });
    if (sequence != 0) {
        outcome.noticePath =
            userFolder + JobBaseName(request.jobId, request.program, sequence) + kUndeliveredExtension;
    }
    return outcome;
}

// The text of an info file of the folder, read without following a link;
// nullopt when it is not a small regular file.
std::optional<std::string> ReadInfoAt(int folder, const std::string& name) {
    FileDescriptor file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kLongestInfoFile) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t got = read(file.get(), text.data(), text.size());
    if (got < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// Removes the earlier, unclaimed copies of the job just delivered as
// `sequence`: those of the same job id and program whose info file names
// the same job uuid. A copy is taken from the agent by renaming its info
// file, which only one of the two can do: a copy the agent claimed first
// stays with it.
void RemoveEarlierCopies(int folder, const SpoolRequest& request, int sequence) {
    if (request.jobUuid.empty()) {
        return;
    }
    for (int earlier = kFirstSequence; earlier < sequence; ++earlier) {
        const std::string infoName = JobBaseName(request.jobId, request.program, earlier) + kJobInfoExtension;
        const std::optional<std::string> text = ReadInfoAt(folder, infoName);
        const std::optional<SpooledJob> copy =
            text ? ParseJobInfo(*text, request.jobId, request.program) : std::nullopt;
        if (!copy || copy->jobUuid != request.jobUuid) {
            continue;
        }
        const std::string taken = kPartialPrefix + std::string("replaced-") + infoName;
        if (renameat(folder, infoName.c_str(), folder, taken.c_str()) != 0) {
            continue; // claimed (or removed) meanwhile
        }
        unlinkat(folder, JobDataName(request.jobId, request.program, copy->contentType, earlier).c_str(), 0);
        unlinkat(folder, taken.c_str(), 0);
    }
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

std::string JobBaseName(const std::string& jobId, const std::string& program, int sequence) {
    const std::string base = jobId + "-" + program;
    return sequence == kFirstSequence ? base : base + "-" + std::to_string(sequence);
}

std::string JobDataName(const std::string& jobId, const std::string& program, const std::string& contentType,
                        int sequence) {
    const char* extension = ".job";
    if (contentType == "application/pdf") {
        extension = ".pdf";
    } else if (contentType == "application/postscript" || contentType == "application/vnd.cups-postscript") {
        extension = ".ps";
    }
    return JobBaseName(jobId, program, sequence) + extension;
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
    std::string text =
        "program=" + request.program + "\ncontent-type=" + EscapeInfoValue(request.contentType) +
        "\nuser=" + EscapeInfoValue(request.userName) + "\ntitle=" + EscapeInfoValue(request.title) + "\n";
    if (!request.jobUuid.empty()) {
        text += std::string(kJobUuidKey) + "=" + EscapeInfoValue(request.jobUuid) + "\n";
    }
    return text;
}

std::string UndeliveredNoticeText(const SpoolRequest& request, const std::string& reason) {
    return "program=" + request.program + "\nuser=" + EscapeInfoValue(request.userName) +
           "\ntitle=" + EscapeInfoValue(request.title) + "\nreason=" + EscapeInfoValue(reason) + "\n";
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
    const std::string userFolder = request.spoolRoot + "/" + std::to_string(user->uid) + "/";
    const std::string base = JobBaseName(request.jobId, request.program);
    PartialFile data(folder.get(), JobDataName(request.jobId, request.program, request.contentType));
    if (!data.Write(*user, [&](int file) { return CopyAll(input, file); })) {
        return NotWritten();
    }
    if (data.size() == 0) {
        return RefuseEmptyDocument(folder.get(), userFolder, request, *user);
    }
    PartialFile info(folder.get(), base + kJobInfoExtension);
    const std::string infoText = JobInfoText(request);
    if (!info.Write(*user, [&](int file) { return WriteAll(file, infoText); })) {
        return NotWritten();
    }
    const int sequence = TakeFreeNames(folder.get(), {&data, &info}, [&](int candidate) {
        const std::string candidateBase = JobBaseName(request.jobId, request.program, candidate);
        // The claim's name too: a job the agent is starting still owns its base.
        return std::vector<std::string>{
            JobDataName(request.jobId, request.program, request.contentType, candidate),
            candidateBase + kJobInfoExtension, candidateBase + kClaimedExtension};
    });
    if (sequence == 0) {
        return NotWritten();
    }
    RemoveEarlierCopies(folder.get(), request, sequence);
    SpoolOutcome outcome;
    outcome.delivered = true;
    outcome.dataPath =
        userFolder + JobDataName(request.jobId, request.program, request.contentType, sequence);
    outcome.infoPath = userFolder + JobBaseName(request.jobId, request.program, sequence) + kJobInfoExtension;
    return outcome;
}

} // namespace orvane
