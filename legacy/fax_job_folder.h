#pragma once

#include "legacy/job_settings.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A sent NorvikUI job as the fax service finds it: one folder per Send in
// the base folder's outbox, holding the settings as they were sent, the
// PostScript cover page when it was included, and the checked documents in
// list order, copied so that the print files may go away. The folder is
// written under a hidden name and renamed, so a job that has a job name is
// complete. Everything in it is the user's alone.

inline constexpr const char* kOutboxFolderName = "Outbox";
inline constexpr const char* kDoneFolderName = "Done";
inline constexpr const char* kJobSettingsFileName = "settings.ini";
inline constexpr const char* kJobCoverPageFileName = "cover.ps";
inline constexpr const char* kJobDocumentPrefix = "document-";
// A job's name: "job-" + year, month, day, "-", hour, minute, second, "-"
// and a unique tail, so names sort in the order the jobs were sent.
inline constexpr const char* kJobNamePrefix = "job-";

// When the job of `jobName` was handed over (local time, to the second), as
// its name tells; nullopt for a name not made by WriteFaxJobFolder.
std::optional<std::time_t> FaxJobHandOverTime(const std::string& jobName);

// What one Send hands over; `coverPage` is empty when it was excluded.
struct FaxJobContents {
    std::string settingsFile;
    std::string coverPage;
    std::vector<std::string> documents;
};

struct FaxJobFolderResult {
    std::string folder; // the job's folder; empty on failure
    std::string error;  // what went wrong, for the user
};

// Writes the job into "<baseFolder>Outbox/" (made with mode 0700). On any
// failure nothing is left behind and `error` names what could not be read or
// written.
FaxJobFolderResult WriteFaxJobFolder(const std::string& baseFolder, const FaxJobContents& contents);
// The same, with the job's settings file written from `settings` (the
// values of the Send that made it) rather than copied from
// `contents.settingsFile`, which another window may have changed since.
FaxJobFolderResult WriteFaxJobFolder(const std::string& baseFolder, const FaxJobContents& contents,
                                     const JobSettings& settings);

// Makes `path` with mode 0700 unless it exists; true when it is then a real
// folder of this user's own. The outbox and the done folder must be: a link
// or another user's folder planted there would receive the user's documents.
bool MakeOwnFolder(const std::string& path);

// A job folder as read back: the paths of its parts, documents in order.
struct FaxJob {
    std::string folder;
    std::string settingsFile;
    std::string coverPage; // empty without one
    std::vector<std::string> documents;
};

// Reads the listing of a job folder. nullopt when it has no settings file or
// is not a real folder (a link, a file).
std::optional<FaxJob> ReadFaxJobFolder(const std::string& folder);

// The names of the complete jobs in `outbox`, oldest first; half-written
// folders, links and anything else are passed over.
std::vector<std::string> ListOutboxJobs(const std::string& outbox);

// The fax numbers of a FaxNumbers value: split at ';', every blank dropped,
// empty entries ignored. "0301; 0302 ;;" gives "0301" and "0302".
std::vector<std::string> SplitFaxNumbers(const std::string& faxNumbers);

} // namespace orvane
