/*
 * Turns one fax job into a folder in an outbox and reads such folders back. A job is assembled
 * under a partial name, with its settings, optional cover page and numbered documents, and gets
 * its final name by a rename as the last step, so a reader that looks for job names never meets a
 * half-written one. The final name carries the local time, which the last function parses back,
 * and the document numbers carry the sending order. No state is kept between calls; failures come
 * back as an error text beside an empty folder path.
 */
#include "legacy/fax_job_folder.h"

#include "legacy/base_folder.h"
#include "platform/file_descriptor.h"
#include "platform/job_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr const char* kPartialJobTemplate = ".partial-XXXXXX";
// Must equal the number of X's that end the template above, since the job name reuses what mkdtemp
// puts there.
constexpr std::size_t kMkdtempSuffixLength = 6;
constexpr std::size_t kLongestKeptExtension = 8;
constexpr int kDocumentNumberDigits = 3;
constexpr std::size_t kLongestDocumentNumber = 9; // fits an unsigned long anywhere
constexpr const char* kJobTimeFormat = "%Y%m%d-%H%M%S";
constexpr std::size_t kJobTimeLength = 15;

// lstat does not follow links, so a symbolic link to a folder does not count as one.
bool IsRealFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads errno, so it has to be called before any other call can overwrite the failed one's code.
std::string Reason() {
    return std::strerror(errno);
}

// Copies a regular file to a new file of the user's own, written to the disk
// before the job becomes visible. Empty on success, else the reason.
std::string CopyPrivately(const std::string& from, const std::string& to) {
    FileDescriptor source(OpenRegularFileForReading(from));
    if (!source.valid()) {
        return errno ? Reason() : "not a file";
    }
    // O_EXCL makes an existing target an error instead of overwriting it, so two sources can never
    // end up in the same file.
    FileDescriptor target(
        open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!target.valid() || !CopyAll(source.get(), target.get()) || fsync(target.get()) != 0) {
        return Reason();
    }
    // Closed by hand because close can still report a write error, which a destructor would have
    // no way to return.
    if (!target.Close()) {
        return Reason();
    }
    return "";
}

// A document keeps a short plain extension of its print file (".ps",
// ".pdf") so that it still says what it holds; anything else is dropped.
std::string KeptExtension(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".ps" yields "", while "scan.old.PS"
    // goes on with "PS" and yields ".ps".
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    std::string extension = name.substr(dot + 1);
    const bool plain =
        !extension.empty() && extension.size() <= kLongestKeptExtension &&
        std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    if (!plain) {
        return "";
    }
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "." + extension;
}

// Numbers start at 1 and are padded to at least three digits: index 0 gives "001", index 999 gives
// "1000". The source's own name is dropped, so equally named documents from different folders do
// not collide.
std::string DocumentName(std::size_t index, const std::string& sourcePath) {
    char number[32];
    std::snprintf(number, sizeof number, "%0*zu", kDocumentNumberDigits, index + 1);
    return kJobDocumentPrefix + std::string(number) + KeptExtension(sourcePath);
}

// The position a document name gives ("document-012.ps" is 12); nullopt for
// any other name.
std::optional<unsigned long> DocumentNumber(const std::string& name) {
    const std::string prefix = kJobDocumentPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    std::size_t end = prefix.size();
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) {
        ++end;
    }
    // Needs one to nine digits, then the end of the name or a dot: "012" and "012.ps" pass,
    // "12a.ps" does not. The length limit also keeps stoul below from throwing.
    if (end == prefix.size() || end - prefix.size() > kLongestDocumentNumber ||
        (end < name.size() && name[end] != '.')) {
        return std::nullopt;
    }
    return std::stoul(name.substr(prefix.size(), end - prefix.size()));
}

std::string JobTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[kJobTimeLength + 1];
    std::strftime(text, sizeof text, kJobTimeFormat, &local);
    return text;
}

// Names come in no particular order and include "." and ".."; callers filter by prefix and sort. A
// folder that can't be opened looks the same as an empty one.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        names.emplace_back(entry->d_name);
    }
    closedir(listing);
    return names;
}

// Removes what was assembled so far; an empty path means there is nothing to remove. A failure of
// the removal is swallowed so that the caller still gets the original error.
FaxJobFolderResult Failed(const std::string& partial, const std::string& error) {
    std::error_code ignored;
    if (!partial.empty()) {
        std::filesystem::remove_all(partial, ignored);
    }
    return {"", error};
}

} // namespace

// Creates the last path component only, so the parent must exist. An existing entry is accepted if
// it is a real folder owned by the effective user; a link, a file or another user's folder gives
// false.
bool MakeOwnFolder(const std::string& path) {
    if (mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

namespace {

// With settings given they are written afresh and the settings file named in the contents is
// ignored; with a null pointer that file is copied instead. Each failure after mkdtemp passes the
// partial folder to Failed, so no remains are left to pile up in the outbox.
FaxJobFolderResult WriteJobFolder(const std::string& baseFolder, const FaxJobContents& contents,
                                  const JobSettings* settings) {
    const std::string outbox = WithTrailingSlash(baseFolder) + kOutboxFolderName;
    if (!MakeOwnFolder(outbox)) {
        return Failed("", "The fax job folder " + outbox + " could not be made: " + Reason() + ".");
    }
    // mkdtemp replaces the X's in this string itself, so afterwards it holds the real path. The
    // partial folder lies in the outbox to keep the later rename within one file system, where it
    // is a single step.
    std::string partialTemplate = outbox + "/" + kPartialJobTemplate;
    if (!mkdtemp(partialTemplate.data())) {
        return Failed("", "No fax job could be made in " + outbox + ": " + Reason() + ".");
    }
    const std::string partial = partialTemplate;
    const auto copy = [&](const std::string& from, const std::string& name) {
        return CopyPrivately(from, partial + "/" + name);
    };
    if (settings) {
        CIni jobIni;
        if (!WriteJobSettingsFile(jobIni, partial + "/" + kJobSettingsFileName, *settings)) {
            return Failed(partial, "The job settings could not be written in " + partial + ".");
        }
    } else if (const std::string why = copy(contents.settingsFile, kJobSettingsFileName); !why.empty()) {
        return Failed(partial,
                      "The job settings " + contents.settingsFile + " could not be copied: " + why + ".");
    }
    if (!contents.coverPage.empty()) {
        if (const std::string why = copy(contents.coverPage, kJobCoverPageFileName); !why.empty()) {
            return Failed(partial,
                          "The cover page " + contents.coverPage + " could not be copied: " + why + ".");
        }
    }
    for (std::size_t index = 0; index < contents.documents.size(); ++index) {
        const std::string& document = contents.documents[index];
        if (const std::string why = copy(document, DocumentName(index, document)); !why.empty()) {
            return Failed(partial, "The document " + document + " could not be copied: " + why + ".");
        }
    }
    // The random tail keeps jobs made within the same second apart, as the time in the name has no
    // finer resolution.
    const std::string tail = partial.substr(partial.size() - kMkdtempSuffixLength);
    const std::string job = outbox + "/" + kJobNamePrefix + JobTime() + "-" + tail;
    if (rename(partial.c_str(), job.c_str()) != 0) {
        return Failed(partial, "The fax job could not be handed to the fax service: " + Reason() + ".");
    }
    return {job, ""};
}

} // namespace

FaxJobFolderResult WriteFaxJobFolder(const std::string& baseFolder, const FaxJobContents& contents) {
    return WriteJobFolder(baseFolder, contents, nullptr);
}

FaxJobFolderResult WriteFaxJobFolder(const std::string& baseFolder, const FaxJobContents& contents,
                                     const JobSettings& settings) {
    return WriteJobFolder(baseFolder, contents, &settings);
}

// The settings file is what makes a folder a job: without it the result is nullopt. A missing
// cover page leaves that path empty, and entries with other names are passed over.
std::optional<FaxJob> ReadFaxJobFolder(const std::string& folder) {
    const std::string base = WithTrailingSlash(folder);
    if (!IsRealFolder(folder) || !IsRegularFile(base + kJobSettingsFileName)) {
        return std::nullopt;
    }
    FaxJob job;
    job.folder = folder;
    job.settingsFile = base + kJobSettingsFileName;
    if (IsRegularFile(base + kJobCoverPageFileName)) {
        job.coverPage = base + kJobCoverPageFileName;
    }
    std::vector<std::pair<unsigned long, std::string>> documents;
    for (const std::string& name : FolderNames(folder)) {
        const auto number = DocumentNumber(name);
        if (number && IsRegularFile(base + name)) {
            documents.emplace_back(*number, base + name);
        }
    }
    // Sorts by number, not by name: as text "document-1000" would come before "document-999".
    // Equal numbers, as in "document-1" and "document-001", fall back to the order of their paths.
    std::sort(documents.begin(), documents.end());
    for (auto& [number, path] : documents) {
        job.documents.push_back(std::move(path));
    }
    return job;
}

// Returns bare names, not paths. Partial folders fail the prefix test, and because the time
// follows the prefix with fixed width, sorting as text puts earlier local times first.
std::vector<std::string> ListOutboxJobs(const std::string& outbox) {
    const std::string base = WithTrailingSlash(outbox);
    const std::string prefix = kJobNamePrefix;
    std::vector<std::string> jobs;
    for (const std::string& name : FolderNames(outbox)) {
        if (name.compare(0, prefix.size(), prefix) == 0 && IsRealFolder(base + name)) {
            jobs.push_back(name);
        }
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

// Semicolons separate the numbers and white space is dropped even inside one: "0123 456; ;789"
// gives "0123456" and "789". Empty parts vanish, duplicates stay.
std::vector<std::string> SplitFaxNumbers(const std::string& faxNumbers) {
    std::vector<std::string> numbers;
    std::string current;
    const auto finish = [&] {
        if (!current.empty()) {
            numbers.push_back(current);
        }
        current.clear();
    };
    for (const char c : faxNumbers) {
        if (c == ';') {
            finish();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            current += c;
        }
    }
    // The last number has no semicolon after it, so it is still pending when the loop ends.
    finish();
    return numbers;
}

namespace {

// "job-20261216-143205-..." : the date and the time after the prefix.
constexpr std::size_t kDateDigits = 8;
constexpr std::size_t kTimeDigits = 6;
constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kPairDigits = 2;

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The caller must have checked that the range holds digits, as stoi throws otherwise.
int NumberAt(const std::string& digits, std::size_t at, std::size_t count) {
    return std::stoi(digits.substr(at, count));
}

} // namespace

// Reads back the time that JobTime put in the name; what follows the seconds is not looked at. For
// "job-20261216-143205-..." the date starts at 4 and the time at 13, so the name needs at least 19
// characters with a dash at 12.
std::optional<std::time_t> FaxJobHandOverTime(const std::string& jobName) {
    const std::string prefix = kJobNamePrefix;
    const std::size_t dateAt = prefix.size();
    const std::size_t timeAt = dateAt + kDateDigits + 1;
    if (jobName.compare(0, prefix.size(), prefix) != 0 || jobName.size() < timeAt + kTimeDigits ||
        jobName[timeAt - 1] != '-') {
        return std::nullopt;
    }
    const std::string date = jobName.substr(dateAt, kDateDigits);
    const std::string time = jobName.substr(timeAt, kTimeDigits);
    if (!AllDigits(date) || !AllDigits(time)) {
        return std::nullopt;
    }
    std::tm local{};
    // tm counts years from 1900 and months from 0, so 2026 and 12 become 126 and 11.
    local.tm_year = NumberAt(date, 0, kYearDigits) - 1900;
    local.tm_mon = NumberAt(date, kYearDigits, kPairDigits) - 1;
    local.tm_mday = NumberAt(date, kYearDigits + kPairDigits, kPairDigits);
    local.tm_hour = NumberAt(time, 0, kPairDigits);
    local.tm_min = NumberAt(time, kPairDigits, kPairDigits);
    local.tm_sec = NumberAt(time, 2 * kPairDigits, kPairDigits);
    // The name does not say whether daylight saving applied; -1 lets mktime work it out from the
    // local time zone.
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    if (moment == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return moment;
}

} // namespace orvane
