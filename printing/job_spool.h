#pragma once

#include <cstddef>
#include <string>

namespace orvane {

// How a print job travels from CUPS to the user who printed it. The backend
// (run as root by CUPS) writes each job into a spool folder of that user's
// own, below a root-owned spool root:
//
//   <spool root>/<uid>/            owned by the user, mode 0700
//       <base>.<ext>               the document, 0600, owned by the user;
//                                  .pdf, .ps, else .job by its content type
//       <base>.info                what the job is: program, content type,
//                                  title, the account that printed it;
//                                  written last, so its presence says the
//                                  job is complete
//       <base>.undelivered         instead of both: why a job of the user's
//                                  could not be delivered (spooled_jobs.h)
//
// <base> is "<job id>-<program>", or "<job id>-<program>-<n>" (n = 2, 3...)
// when that name is still taken: CUPS starts its job ids again when its
// state is reset, and a job still waiting (or a document NorvikUI still
// lists) must never be replaced. No existing file is ever replaced.
//
// Every name is made here from the job id (digits only) and the program
// name; nothing the printing program sent (title, user name, options)
// becomes part of a path. No link is followed anywhere below the root.

inline constexpr const char* kJobInfoExtension = ".info";
// The session agent renames the info file to this while it starts the job.
inline constexpr const char* kClaimedExtension = ".claimed";
inline constexpr const char* kUndeliveredExtension = ".undelivered";
// The info file's key of the CUPS job's uuid.
inline constexpr const char* kJobUuidKey = "job-uuid";
// An info file holds a few lines; one larger than any title could make is
// not ours.
inline constexpr std::size_t kLongestInfoFile = 1024 * 1024;
// Files are written under this prefix and their final name, then linked in;
// one left over is a piece of a job the backend was writing when it was cut
// off (CUPS cancelled the job, the machine went down).
inline constexpr const char* kPartialPrefix = ".partial-";

// The job ids CUPS gives (decimal digits) and the programs jobs are for.
bool IsJobId(const std::string& text);
bool IsKnownProgram(const std::string& program);

// The first job of an id is sequence 1, "<job id>-<program>"; a later one
// with the same id is "<job id>-<program>-<sequence>".
inline constexpr int kFirstSequence = 1;

// The job's base name and the document's name beside it: the extension
// tells the front-ends' converters what the document holds.
std::string JobBaseName(const std::string& jobId, const std::string& program, int sequence = kFirstSequence);
std::string JobDataName(const std::string& jobId, const std::string& program, const std::string& contentType,
                        int sequence = kFirstSequence);

struct SpoolRequest {
    std::string spoolRoot;   // an existing folder, owned by root
    std::string userName;    // as CUPS gives it: any bytes
    std::string jobId;       // as CUPS gives it: must be decimal digits
    std::string program;     // "lumioui" or "norvikui"
    std::string contentType; // "application/pdf", "application/postscript"...
    std::string title;       // any bytes
    // The CUPS job's "job-uuid" ("" when CUPS did not tell it): the agent
    // asks CUPS whether the job of that id is still this one and has been
    // completed before it opens the document.
    std::string jobUuid;
};

struct SpoolOutcome {
    bool delivered = false;
    bool retry = false;         // a failure of the machine (a full disk), not of the job
    bool documentEmpty = false; // nothing came: a filter of the queue failed
    std::string error;          // why not, for CUPS's log
    std::string dataPath;       // the job's document once delivered
    std::string infoPath;
    std::string noticePath; // the user's notice of an undelivered job
};

// Copies the job from `input` (a readable descriptor, read to its end) into
// the user's spool folder, making the folder when it is missing, under a
// name no other file has. Refuses, writing nothing, a user the system does
// not know, a job id that is not digits, an unknown program, and a user
// folder that is not a folder owned by that user with mode 0700 (a link
// included). A copy that fails part way (a full disk) leaves nothing
// behind. An input without a single byte is no job: the user's folder gets
// an undelivered notice instead, so that the user learns of it.
// A job CUPS printed again (restarted after a filter cut it short) replaces
// its earlier copies: once the new copy is complete, an earlier copy of the
// same job id and program with the same job uuid is removed, unless the
// agent has claimed it already (it may be opening it).
SpoolOutcome SpoolJobForUser(const SpoolRequest& request, int input);

// The info file's text: "program=", "content-type=", "user=" and "title="
// lines, and "job-uuid=" when the request has one (the user name as CUPS gave it: a uid handed to a new
// account after the printing one was deleted still finds the folder, so the agent opens only jobs of its own
// account's name), values with "\\" for a backslash and
// "\n", "\r" for line breaks, so that each stays on its line whatever it
// holds.
std::string JobInfoText(const SpoolRequest& request);

// The undelivered notice's text: "program=", "user=", "title=" and "reason="
// lines, escaped alike.
std::string UndeliveredNoticeText(const SpoolRequest& request, const std::string& reason);
std::string EscapeInfoValue(const std::string& value);
std::string UnescapeInfoValue(const std::string& stored);

} // namespace orvane
