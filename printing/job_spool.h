#pragma once

#include <string>

namespace orvane {

// How a print job travels from CUPS to the user who printed it. The backend
// (run as root by CUPS) writes each job into a spool folder of that user's
// own, below a root-owned spool root:
//
//   <spool root>/<uid>/            owned by the user, mode 0700
//       <job id>-<program>.<ext>   the document, 0600, owned by the user;
//                                  .pdf, .ps, else .job by its content type
//       <job id>-<program>.info    what the job is: program, content type,
//                                  title; written last, so its presence says
//                                  the job is complete
//
// Every name is made here from the job id (digits only) and the program
// name; nothing the printing program sent (title, user name, options)
// becomes part of a path. No link is followed anywhere below the root.

inline constexpr const char* kJobInfoExtension = ".info";

// The job ids CUPS gives (decimal digits) and the programs jobs are for.
bool IsJobId(const std::string& text);
bool IsKnownProgram(const std::string& program);

// "<job id>-<program>" and the document's name beside it: the extension
// tells the front-ends' converters what the document holds.
std::string JobBaseName(const std::string& jobId, const std::string& program);
std::string JobDataName(const std::string& jobId, const std::string& program, const std::string& contentType);

struct SpoolRequest {
    std::string spoolRoot;   // an existing folder, owned by root
    std::string userName;    // as CUPS gives it: any bytes
    std::string jobId;       // as CUPS gives it: must be decimal digits
    std::string program;     // "lumioui" or "norvikui"
    std::string contentType; // "application/pdf", "application/postscript"...
    std::string title;       // any bytes
};

struct SpoolOutcome {
    bool delivered = false;
    bool retry = false;   // a failure of the machine (a full disk), not of the job
    std::string error;    // why not, for CUPS's log
    std::string dataPath; // the job's document once delivered
    std::string infoPath;
};

// Copies the job from `input` (a readable descriptor, read to its end) into
// the user's spool folder, making the folder when it is missing. Refuses,
// writing nothing, a user the system does not know, a job id that is not
// digits, an unknown program, and a user folder that is not a folder owned
// by that user with mode 0700 (a link included). A copy that fails part way
// (a full disk) leaves nothing behind.
SpoolOutcome SpoolJobForUser(const SpoolRequest& request, int input);

// The info file's text: "program=", "content-type=" and "title=" lines, the
// title with "\\" for a backslash and "\n", "\r" for line breaks, so that it
// stays on its line whatever it holds.
std::string JobInfoText(const SpoolRequest& request);
std::string EscapeInfoValue(const std::string& value);
std::string UnescapeInfoValue(const std::string& stored);

} // namespace orvane
