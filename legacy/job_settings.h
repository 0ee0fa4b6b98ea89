#pragma once

#include "legacy/ini.h"

#include <cstdint>
#include <string>

namespace orvane {

// The settings of a fax job as the main dialog shows them and the fax
// service reads them after a send.
struct JobSettings {
    std::string coverPage; // "Include" or "Exclude"
    std::int32_t sendSingleFax = 0;
    std::int32_t sendIndividually = 0;
    std::string faxNumbers; // separated by ';'
    std::string addressBook;
    std::string notifyEmail; // kept, never edited here
    std::string receipient;  // spelt as its key is
    std::string subject;
    std::string remarks; // any text, line breaks too
    std::int32_t schSendImm = 0;
    std::int32_t schSendPost = 0;
    std::string schPostPonDate;
    std::string schPostPonTime;
    std::string keepTryingDay;
    std::string keepTryingHour;
    std::string maxDial;
    std::int32_t scheduleTrue = 0;
};

// The base folder (NorvikBaseFolder) without its trailing '/'. When nothing
// exists at that path it is created first (with its parents, mode 0700); a
// failure is not reported. The user's default folder gets the installed
// cover design and tools linked in where it has none of its own.
std::string GetSettingsFolder();

// "<base folder>/<logon name>SetDat.Ini"; the logon name is the effective
// user's name, or the numeric user id when the user has none that can be a
// file name.
std::string GetSettingsFilePath();

// Points `ini` at GetSettingsFilePath() and reads every key of section
// "Setting" into `settings`; a missing file or key gives its default, an
// integer key that does not begin with digits gives 0.
void LoadJobSettings(CIni& ini, JobSettings& settings);

// The same for the settings file at `path` (a sent job's copy).
void ReadJobSettingsFile(CIni& ini, const std::string& path, JobSettings& settings);

// Points `ini` at GetSettingsFilePath() and writes all seventeen keys in
// one replace of the file (the other lines of the file stay as they were).
// True when every key was written; a folder or file that cannot be written
// gives false and leaves any old file as it was.
bool SaveJobSettings(CIni& ini, const JobSettings& settings);
// The same seventeen keys into the settings file at `path` (a sent job's
// own copy).
bool WriteJobSettingsFile(CIni& ini, const std::string& path, const JobSettings& settings);

// Remarks keep one line per key: "\\" stands for a backslash, "\n" for a
// line feed, "\r" for a carriage return, "\t" for a tab, and "\s" for a
// blank at either end (a value's outer blanks are not kept otherwise). A
// backslash before any other character is itself.
std::string EscapeRemarks(const std::string& remarks);
std::string UnescapeRemarks(const std::string& stored);

} // namespace orvane
