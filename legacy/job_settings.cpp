/*
 * Loads and saves the settings of a fax job as keys of one INI section, either in the user's own
 * file in the base folder or in a file at a path the caller gives. The user's path is worked out
 * anew for each load and save, and doing so may create the base folder and link the installed
 * design into it. Both directions point the caller's CIni at the path first and share the key
 * names below, so their two lists of fields must change together. Remarks take an extra step:
 * escaped before writing, unescaped after reading.
 */
#include "legacy/job_settings.h"

#include "legacy/base_folder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

// The base folder receives the user's settings, cover pages and fax jobs:
// the user's alone.
constexpr mode_t kBaseFolderMode = 0700;
constexpr const char* kFileNameSuffix = "SetDat.Ini";
// Used when sysconf names no size; it returns -1 when the system sets no fixed limit.
constexpr std::size_t kPasswdBufferFallback = 16384;
constexpr const char* kSection = "Setting";

// The texts of the keys that the file holds, and their defaults.
constexpr const char* kCoverPageKey = "CoverPage";
// The spelling is part of the file format: with another one, the value in an existing file would
// no longer be found.
constexpr const char* kReceipientKey = "Receipient";
constexpr const char* kSubjectKey = "Subject";
constexpr const char* kRemarksKey = "Remarks";
constexpr const char* kSendSingleFaxKey = "SendSingleFax";
constexpr const char* kSendIndividuallyKey = "SendIndividually";
constexpr const char* kFaxNumbersKey = "FaxNumbers";
constexpr const char* kAddressBookKey = "AddressBook";
constexpr const char* kNotifyEmailKey = "NotifyEmail";
constexpr const char* kSchSendImmKey = "SchSendImm";
constexpr const char* kSchSendPostKey = "SchSendPost";
constexpr const char* kSchPostPonDateKey = "SchPostPonDate";
constexpr const char* kSchPostPonTimeKey = "SchPostPonTime";
constexpr const char* kKeepTryingDayKey = "KeepTryingDay";
constexpr const char* kKeepTryingHourKey = "KeepTryingHour";
constexpr const char* kMaxDialKey = "MaxDial";
constexpr const char* kScheduleTrueKey = "ScheduleTrue";

constexpr const char* kDefaultCoverPage = "Include";
constexpr const char* kDefaultAddressBook = "Select from Address Book";
constexpr const char* kDefaultKeepTryingDay = "0";
constexpr const char* kDefaultKeepTryingHour = "00:00";
constexpr const char* kDefaultMaxDial = "0";
// The defaults apply to keys missing from a file and differ from the initial values of
// JobSettings: a fresh struct has sendSingleFax 0, one read from an empty file has 1.
constexpr int kDefaultSendSingleFax = 1;
constexpr int kDefaultSendIndividually = 0;
constexpr int kDefaultSchSendImm = 1;
constexpr int kDefaultSchSendPost = 0;
constexpr int kDefaultScheduleTrue = 0;
constexpr int kDecimal = 10;

// Stops at one character, so "/" stays the root folder instead of becoming an empty path;
// "/srv/fax//" becomes "/srv/fax".
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Like "mkdir -p", each new folder with `mode`; failures are left to the
// writes that follow.
void MakeFolders(const std::string& path, mode_t mode) {
    // The search starts at 1 to skip the slash of the root. For "/home/ann/fax" the parts are
    // "/home", "/home/ann" and, once no slash is left, the whole path, because substr with npos
    // takes everything.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // A parent that exists already is the usual case, so EEXIST lets the loop go on to the
        // next part.
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            return;
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

// The name becomes part of a path, where a '/' would lead into another folder.
bool UsableAsFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Takes the effective user, not the real one, so the file name goes with the rights the process
// writes with. Any failed lookup or unusable name falls through to the numeric id, so the result
// is never empty.
std::string LogonName() {
    const uid_t uid = geteuid();
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : kPasswdBufferFallback);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        // Copied into a string because pw_name points into the buffer, which ends with this
        // function.
        std::string name = found->pw_name;
        if (UsableAsFileName(name)) {
            return name;
        }
    }
    return std::to_string(uid);
}

} // namespace

// More than a getter: each call may create the folder and add links, so the folder is ready before
// a file in it is opened.
std::string GetSettingsFolder() {
    const std::string folder = WithoutTrailingSlashes(NorvikBaseFolder());
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link counts as present even when its target is
    // missing. An error other than ENOENT, such as a parent that may not be searched, creates
    // nothing either.
    if (lstat(folder.c_str(), &info) != 0 && errno == ENOENT) {
        MakeFolders(folder, kBaseFolderMode);
    }
    // Runs after the folder has been made, since the links go into it; a base folder chosen
    // elsewhere is left without them.
    if (UsesDefaultBaseFolder()) {
        LinkInstalledDesign(folder);
    }
    return folder;
}

std::string GetSettingsFilePath() {
    const std::string folder = GetSettingsFolder();
    // The root folder already ends in its slash. Otherwise "/srv/fax" and the user ann give
    // "/srv/fax/annSetDat.Ini".
    return (folder == "/" ? folder : folder + "/") + LogonName() + kFileNameSuffix;
}

void LoadJobSettings(CIni& ini, JobSettings& settings) {
    ReadJobSettingsFile(ini, GetSettingsFilePath(), settings);
}

// Overwrites each field of `settings`, so nothing of an earlier job survives, and leaves `ini`
// pointed at `path`.
void ReadJobSettingsFile(CIni& ini, const std::string& path, JobSettings& settings) {
    ini.SetFilePath(path);
    settings.coverPage = ini.ReadText(kSection, kCoverPageKey, kDefaultCoverPage);
    settings.receipient = ini.ReadText(kSection, kReceipientKey);
    settings.subject = ini.ReadText(kSection, kSubjectKey);
    settings.remarks = UnescapeRemarks(ini.ReadText(kSection, kRemarksKey));
    settings.sendSingleFax = ini.ReadInteger(kSection, kSendSingleFaxKey, kDefaultSendSingleFax, kDecimal);
    settings.sendIndividually =
        ini.ReadInteger(kSection, kSendIndividuallyKey, kDefaultSendIndividually, kDecimal);
    settings.faxNumbers = ini.ReadText(kSection, kFaxNumbersKey);
    settings.addressBook = ini.ReadText(kSection, kAddressBookKey, kDefaultAddressBook);
    settings.notifyEmail = ini.ReadText(kSection, kNotifyEmailKey);
    settings.schSendImm = ini.ReadInteger(kSection, kSchSendImmKey, kDefaultSchSendImm, kDecimal);
    settings.schSendPost = ini.ReadInteger(kSection, kSchSendPostKey, kDefaultSchSendPost, kDecimal);
    settings.schPostPonDate = ini.ReadText(kSection, kSchPostPonDateKey);
    settings.schPostPonTime = ini.ReadText(kSection, kSchPostPonTimeKey);
    settings.keepTryingDay = ini.ReadText(kSection, kKeepTryingDayKey, kDefaultKeepTryingDay);
    settings.keepTryingHour = ini.ReadText(kSection, kKeepTryingHourKey, kDefaultKeepTryingHour);
    settings.maxDial = ini.ReadText(kSection, kMaxDialKey, kDefaultMaxDial);
    settings.scheduleTrue = ini.ReadInteger(kSection, kScheduleTrueKey, kDefaultScheduleTrue, kDecimal);
}

bool SaveJobSettings(CIni& ini, const JobSettings& settings) {
    return WriteJobSettingsFile(ini, GetSettingsFilePath(), settings);
}

// Leaves `ini` pointed at `path`, as reading does. Integers are written in decimal, the base that
// the reader passes to ReadInteger.
bool WriteJobSettingsFile(CIni& ini, const std::string& path, const JobSettings& settings) {
    ini.SetFilePath(path);
    // One replace of the whole file: a crash never leaves old keys beside
    // new ones, and a home folder on the network is flushed once per save.
    const auto integer = [](std::int32_t value) { return std::to_string(value); };
    return ini.WriteTexts(kSection, {
                                        {kCoverPageKey, settings.coverPage},
                                        {kReceipientKey, settings.receipient},
                                        {kSubjectKey, settings.subject},
                                        {kRemarksKey, EscapeRemarks(settings.remarks)},
                                        {kSendSingleFaxKey, integer(settings.sendSingleFax)},
                                        {kSendIndividuallyKey, integer(settings.sendIndividually)},
                                        {kFaxNumbersKey, settings.faxNumbers},
                                        {kAddressBookKey, settings.addressBook},
                                        {kNotifyEmailKey, settings.notifyEmail},
                                        {kSchSendImmKey, integer(settings.schSendImm)},
                                        {kSchSendPostKey, integer(settings.schSendPost)},
                                        {kSchPostPonDateKey, settings.schPostPonDate},
                                        {kSchPostPonTimeKey, settings.schPostPonTime},
                                        {kKeepTryingDayKey, settings.keepTryingDay},
                                        {kKeepTryingHourKey, settings.keepTryingHour},
                                        {kMaxDialKey, settings.maxDial},
                                        {kScheduleTrueKey, integer(settings.scheduleTrue)},
                                    });
}

// A line break would end the key's line in the file, and outer blanks are trimmed on reading, so
// both are stored as two-character codes. The backslash is doubled so that a typed "\n" is not
// read back as a line feed. Text made of a blank, "a b", a line feed and "c" is stored as "\sa
// b\nc".
std::string EscapeRemarks(const std::string& remarks) {
    std::string stored;
    stored.reserve(remarks.size());
    for (std::size_t i = 0; i < remarks.size(); ++i) {
        const char c = remarks[i];
        // Only the outermost character at each end needs the code: with two leading blanks the
        // first becomes "\s", and the second is then no longer at the edge of the value.
        const bool atAnEnd = i == 0 || i + 1 == remarks.size();
        switch (c) {
        case '\\':
            stored += "\\\\";
            break;
        case '\n':
            stored += "\\n";
            break;
        case '\r':
            stored += "\\r";
            break;
        case '\t':
            stored += "\\t";
            break;
        case ' ':
            stored += atAnEnd ? "\\s" : " ";
            break;
        default:
            stored += c;
        }
    }
    return stored;
}

// Reads from left to right and takes each code as a pair, so a doubled backslash followed by 'n'
// gives one backslash and the letter, not a line feed.
std::string UnescapeRemarks(const std::string& stored) {
    std::string remarks;
    remarks.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // A backslash that ends the text has no partner and is kept; the length test also keeps
        // the switch below from reading past the end.
        if (stored[i] != '\\' || i + 1 == stored.size()) {
            remarks += stored[i];
            continue;
        }
        switch (stored[i + 1]) {
        case '\\':
            remarks += '\\';
            break;
        case 'n':
            remarks += '\n';
            break;
        case 'r':
            remarks += '\r';
            break;
        case 't':
            remarks += '\t';
            break;
        case 's':
            remarks += ' ';
            break;
        default:
            // An unknown pair keeps both characters, so "C:\docs" reads unchanged.
            remarks += '\\';
            remarks += stored[i + 1];
        }
        // Skips the second character of the pair; the loop's own step skips the first.
        ++i;
    }
    return remarks;
}

} // namespace orvane
