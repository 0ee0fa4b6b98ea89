#pragma once

#include "platform/file_descriptor.h"
#include "printing/job_spool.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The session agent's view of the user's spool folder (see job_spool.h):
// which jobs are complete, what each one is, and the front-end command line
// that takes it.

// A job the backend could not deliver (its document was empty: a filter of
// the print queue failed) leaves a notice for the user instead of a job:
// "<job id>-<program>[-<n>].undelivered" with "program=", "user=", "title="
// and "reason=" lines, escaped as the info file is.

struct UndeliveredJob {
    std::string jobId;
    std::string program;
    std::string title;
    std::string reason;
    std::optional<std::string> userName; // as in SpooledJob
    std::string path;                    // the notice itself, removed once the user was told
};

// The notices of `folder`, oldest job id first; names not made by the
// backend are passed over.
std::vector<UndeliveredJob> ListUndeliveredJobs(const std::string& folder);

struct SpooledJob {
    std::string jobId;
    std::string program;           // "lumioui" or "norvikui", from the file's name
    int sequence = kFirstSequence; // a later job of the same job id is 2, 3...
    std::string contentType;
    std::string title;
    // The account CUPS printed it for; none in an info file of an earlier
    // version, which wrote no "user=" line (the backend takes no job
    // without a user name, so an empty one names none either).
    std::optional<std::string> userName;
    // The CUPS job's uuid; "" in an info file of an earlier version, or
    // when CUPS did not tell it to the backend.
    std::string jobUuid;
    std::string dataPath;
    std::string infoPath; // the ".info" file whose presence says the job is complete
};

// Reads an info file's "key=value" lines; nullopt when the program line
// disagrees with `program` or is missing.
std::optional<SpooledJob> ParseJobInfo(const std::string& text, const std::string& jobId,
                                       const std::string& program);

// The complete jobs of `folder` (a path with no trailing '/'), oldest job id
// first. Names not made by the backend are passed over.
std::vector<SpooledJob> ListSpooledJobs(const std::string& folder);

// Whether a later copy of `job` (the same job id, program and CUPS job uuid,
// a higher sequence) waits in its folder or is claimed: CUPS printed the
// job again, and only the last copy is the one it completed.
bool HasLaterCopy(const SpooledJob& job);

// Claims a job for one start: its info file is renamed to ".claimed", which
// only one agent can do. False when another took it first or it is gone.
bool ClaimJob(const SpooledJob& job);

// Forgets a claimed job once its front-end has it (started, and for a later
// NorvikUI start, handed over), or gives it back (renamed to ".info" again)
// when the start failed or the job was not handed over.
void FinishClaim(const SpooledJob& job);
void ReleaseClaim(const SpooledJob& job);

// Gives back every claim of `folder`: an agent that stopped between a claim
// and the start leaves them; the job is started once more rather than lost.
// Only the holder of the folder's lock (LockSpoolFolder) may, so that the
// claims of a live agent are never taken from it.
void ReleaseLeftClaims(const std::string& folder);

// One agent per user: the one that holds an exclusive lock (flock) on the
// user's spool folder itself, which the kernel lets go when that agent ends,
// however it ends. The folder is the user's for good, unlike a file in it
// that a clean-up could remove, or the runtime folder, which goes with the
// last session. The lock's descriptor is close-on-exec, so that no
// front-end keeps it after the agent.
enum class FolderLock {
    Taken,         // `lock` holds it now
    HeldByAnother, // another agent of the user runs
    NoFolder,      // no job has come yet: nothing to claim, nothing to lock
};
FolderLock LockSpoolFolder(const std::string& folder, FileDescriptor& lock);

// Removes the pieces of jobs the backend was writing when it was cut off
// (kPartialPrefix) that nothing has written for `olderThan`: a job being
// written now keeps its pieces.
void RemoveStalePartials(const std::string& folder, std::chrono::seconds olderThan);

// The front-end's command line: `program -fromspooler -pages N path`, and
// the title after the path for NorvikUI.
std::vector<std::string> FrontEndCommandLine(const SpooledJob& job, int pages,
                                             const std::string& programPath);

} // namespace orvane
