/*
 * Turns a user's spool folder into lists of jobs and notices, and keeps the progress of each job
 * in the name of its info file rather than in memory. Both listings take one path: folder entries
 * are filtered by ReadJobName, read under a size limit, split into fields, and kept only when the
 * program field agrees with the file name. A listed job is then claimed by renaming its info file,
 * and FinishClaim or ReleaseClaim must follow that claim, since both work on the renamed file.
 * ReleaseLeftClaims relies on the caller already holding the lock from LockSpoolFolder.
 */
#include "spooled_jobs.h"

#include "platform/file_descriptor.h"
#include "platform/job_file.h"
#include "printing/job_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kNorvikProgram = "norvikui";
constexpr std::size_t kReadChunk = 4096;
// Four digits at most keep std::stoi in ReadSequence far from overflow, which would throw.
constexpr std::size_t kLongestSequence = 4;

// An info file holds a few lines (kLongestInfoFile at most).
std::optional<std::string> ReadInfoFile(const std::string& path) {
    FileDescriptor file(OpenRegularFileForReading(path));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string text;
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got == 0) {
            return text;
        }
        // The size is checked before the append, so the text never grows past the limit; a file of
        // exactly kLongestInfoFile bytes is still accepted. A read error discards what was read so
        // far, so callers never parse half a file.
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > kLongestInfoFile) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// What a file name alone tells about a job. The sequence stays at kFirstSequence when the name
// carries none.
struct JobName {
    std::string jobId;
    std::string program;
    int sequence = kFirstSequence;
};

// A later sequence of a job id: 2 to 9999, written without leading zeros.
std::optional<int> ReadSequence(const std::string& text) {
    if (!IsJobId(text) || text.size() > kLongestSequence || text.front() == '0') {
        return std::nullopt;
    }
    const int sequence = std::stoi(text);
    return sequence > kFirstSequence ? std::optional<int>(sequence) : std::nullopt;
}

// "<digits>-<program>[-<sequence>]<extension>", the only names the backend
// makes.
std::optional<JobName> ReadJobName(const std::string& name, const std::string& extension) {
    // A name that is nothing but the extension is refused too, so the base is never empty.
    if (name.size() <= extension.size() || !name.ends_with(extension)) {
        return std::nullopt;
    }
    const std::string base = name.substr(0, name.size() - extension.size());
    const std::size_t dash = base.find('-');
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    // With ".info", "12-lumioui-3.info" has the base "12-lumioui-3": the first dash gives the id
    // "12" and leaves "lumioui-3", whose own dash gives sequence 3 and cuts the program to
    // "lumioui".
    JobName job{base.substr(0, dash), base.substr(dash + 1)};
    const std::size_t sequenceDash = job.program.find('-');
    if (sequenceDash != std::string::npos) {
        const std::optional<int> sequence = ReadSequence(job.program.substr(sequenceDash + 1));
        if (!sequence) {
            return std::nullopt;
        }
        job.sequence = *sequence;
        job.program.resize(sequenceDash);
    }
    if (!IsJobId(job.jobId) || !IsKnownProgram(job.program)) {
        return std::nullopt;
    }
    return job;
}

// Job ids are digits without leading zeros: the shorter is the older; of
// one id, the lower sequence came first.
bool OlderJobName(const std::string& idA, int sequenceA, const std::string& idB, int sequenceB) {
    // Comparing lengths first gives numeric order without converting ids of any length: "99" comes
    // before "100", though plain string order would put "100" first.
    if (idA.size() != idB.size()) {
        return idA.size() < idB.size();
    }
    return idA != idB ? idA < idB : sequenceA < sequenceB;
}

bool OlderJob(const SpooledJob& a, const SpooledJob& b) {
    return OlderJobName(a.jobId, a.sequence, b.jobId, b.sequence);
}

// The "key=value" lines of an info file or notice, values unescaped; a
// line without "=" is passed over.
std::vector<std::pair<std::string, std::string>> InfoFields(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Only the first "=" separates, so "title=a=b" gives the value "a=b". Lines are split
        // before values are unescaped, so a line break that unescaping restores cannot start a new
        // field. Repeated keys are all kept, in file order.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            fields.emplace_back(line.substr(0, equals), UnescapeInfoValue(line.substr(equals + 1)));
        }
    }
    return fields;
}

// Collects every name before returning, "." and ".." included, so callers can rename or remove
// files without disturbing a directory read in progress. A folder that cannot be opened looks the
// same as an empty one.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing) {
        return names;
    }
    while (const dirent* entry = readdir(listing.get())) {
        names.emplace_back(entry->d_name);
    }
    return names;
}

// Swaps the extension: "12-lumioui.info" becomes "12-lumioui.claimed". The job's infoPath must end
// in kJobInfoExtension and keeps that name while the job is claimed, so claiming, finishing and
// releasing all arrive at the same path.
std::string ClaimPath(const SpooledJob& job) {
    return job.infoPath.substr(0, job.infoPath.size() - std::char_traits<char>::length(kJobInfoExtension)) +
           kClaimedExtension;
}

} // namespace

std::optional<SpooledJob> ParseJobInfo(const std::string& text, const std::string& jobId,
                                       const std::string& program) {
    // Fills only what the text and arguments tell; ListSpooledJobs adds the sequence and both
    // paths. When a key is repeated the last line wins, for "program" as well.
    SpooledJob job;
    job.jobId = jobId;
    bool programAgrees = false;
    for (const auto& [key, value] : InfoFields(text)) {
        if (key == "program") {
            programAgrees = value == program;
        } else if (key == "content-type") {
            job.contentType = value;
        } else if (key == "title") {
            job.title = value;
        } else if (key == "user" && !value.empty()) {
            job.userName = value;
        } else if (key == kJobUuidKey) {
            job.jobUuid = value;
        }
    }
    if (!programAgrees) {
        return std::nullopt;
    }
    job.program = program;
    return job;
}

std::vector<SpooledJob> ListSpooledJobs(const std::string& folder) {
    std::vector<SpooledJob> jobs;
    for (const std::string& name : FolderEntries(folder)) {
        const std::optional<JobName> jobName = ReadJobName(name, kJobInfoExtension);
        if (!jobName) {
            continue;
        }
        const std::string infoPath = folder + "/" + name;
        const std::optional<std::string> text = ReadInfoFile(infoPath);
        std::optional<SpooledJob> job =
            text ? ParseJobInfo(*text, jobName->jobId, jobName->program) : std::nullopt;
        // Also skips an info file that went away between the listing and the read, for example
        // because it was claimed meanwhile.
        if (!job) {
            continue;
        }
        job->sequence = jobName->sequence;
        job->infoPath = infoPath;
        // The data file's name depends on the content type, so it can be built only after the info
        // file has been parsed.
        job->dataPath = folder + "/" + JobDataName(job->jobId, job->program, job->contentType, job->sequence);
        jobs.push_back(std::move(*job));
    }
    std::sort(jobs.begin(), jobs.end(), OlderJob);
    return jobs;
}

std::vector<UndeliveredJob> ListUndeliveredJobs(const std::string& folder) {
    // The parsed name travels with each notice because UndeliveredJob has no sequence, which the
    // sort below needs to order notices of one job id.
    std::vector<std::pair<JobName, UndeliveredJob>> found;
    for (const std::string& name : FolderEntries(folder)) {
        const std::optional<JobName> jobName = ReadJobName(name, kUndeliveredExtension);
        const std::string path = folder + "/" + name;
        const std::optional<std::string> text = jobName ? ReadInfoFile(path) : std::nullopt;
        if (!text) {
            continue;
        }
        UndeliveredJob notice;
        notice.jobId = jobName->jobId;
        notice.program = jobName->program;
        notice.path = path;
        bool programAgrees = false;
        for (const auto& [key, value] : InfoFields(*text)) {
            if (key == "program") {
                programAgrees = value == jobName->program;
            } else if (key == "title") {
                notice.title = value;
            } else if (key == "reason") {
                notice.reason = value;
            } else if (key == "user" && !value.empty()) {
                notice.userName = value;
            }
        }
        if (programAgrees) {
            found.emplace_back(*jobName, std::move(notice));
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return OlderJobName(a.first.jobId, a.first.sequence, b.first.jobId, b.first.sequence);
    });
    std::vector<UndeliveredJob> notices;
    for (auto& entry : found) {
        notices.push_back(std::move(entry.second));
    }
    return notices;
}

bool HasLaterCopy(const SpooledJob& job) {
    // Without a uuid there is nothing to tell a reprint from another job, and two empty ones would
    // compare equal below.
    if (job.jobUuid.empty()) {
        return false;
    }
    const std::string folder = job.infoPath.substr(0, job.infoPath.rfind('/'));
    for (const std::string& name : FolderEntries(folder)) {
        // Claiming changes the extension, so both are tried; a later copy still counts once it has
        // been claimed.
        for (const char* extension : {kJobInfoExtension, kClaimedExtension}) {
            const std::optional<JobName> copy = ReadJobName(name, extension);
            // The name settles most cases before a file is opened. The sequence must be strictly
            // higher, so the job never counts as its own later copy.
            if (!copy || copy->jobId != job.jobId || copy->program != job.program ||
                copy->sequence <= job.sequence) {
                continue;
            }
            const std::optional<std::string> text = ReadInfoFile(folder + "/" + name);
            const std::optional<SpooledJob> later =
                text ? ParseJobInfo(*text, copy->jobId, copy->program) : std::nullopt;
            if (later && later->jobUuid == job.jobUuid) {
                return true;
            }
        }
    }
    return false;
}

bool ClaimJob(const SpooledJob& job) {
    // A rename within one folder is atomic: of two callers, the second finds the ".info" name gone
    // and gets false.
    return std::rename(job.infoPath.c_str(), ClaimPath(job).c_str()) == 0;
}

void FinishClaim(const SpooledJob& job) {
    // Removes the claimed info file only; the document at dataPath is left alone.
    unlink(ClaimPath(job).c_str());
}

void ReleaseClaim(const SpooledJob& job) {
    std::rename(ClaimPath(job).c_str(), job.infoPath.c_str());
}

void ReleaseLeftClaims(const std::string& folder) {
    for (const std::string& name : FolderEntries(folder)) {
        const std::optional<JobName> jobName = ReadJobName(name, kClaimedExtension);
        if (jobName) {
            const std::string base =
                folder + "/" + JobBaseName(jobName->jobId, jobName->program, jobName->sequence);
            std::rename((base + kClaimedExtension).c_str(), (base + kJobInfoExtension).c_str());
        }
    }
}

FolderLock LockSpoolFolder(const std::string& folder, FileDescriptor& lock) {
    // O_NOFOLLOW makes the open fail when the folder's own name is a symbolic link, and that is
    // reported as NoFolder like any other failed open.
    FileDescriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) {
        return FolderLock::NoFolder;
    }
    int locked = 0;
    do {
        // LOCK_NB returns at once instead of waiting for the holder; only a call interrupted by a
        // signal is repeated.
        locked = flock(opened.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return FolderLock::HeldByAnother;
    }
    // The lock lasts as long as this open descriptor, so the caller must keep `lock` for as long
    // as it acts as the user's agent. On the other results `lock` is left as it was.
    lock = std::move(opened);
    return FolderLock::Taken;
}

void RemoveStalePartials(const std::string& folder, std::chrono::seconds olderThan) {
    const time_t now = time(nullptr);
    for (const std::string& name : FolderEntries(folder)) {
        if (!name.starts_with(kPartialPrefix)) {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat info {};
        // lstat does not follow links, so a symbolic link is not a regular file here and stays.
        // With olderThan at 60, a piece last written 60 seconds ago is removed and one of 59
        // seconds is kept; a modification time in the future gives a negative age and is kept.
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            now - info.st_mtime >= olderThan.count()) {
            unlink(path.c_str());
        }
    }
}

std::vector<std::string> FrontEndCommandLine(const SpooledJob& job, int pages,
                                             const std::string& programPath) {
    std::vector<std::string> command{programPath, "-fromspooler", "-pages", std::to_string(pages),
                                     job.dataPath};
    if (job.program == kNorvikProgram) {
        // The title is one argument of its own, spaces and all, and is added even when empty, so
        // the argument count is fixed for this program.
        command.push_back(job.title);
    }
    return command;
}

} // namespace orvane
