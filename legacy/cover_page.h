#pragma once

#include "platform/time_stamp.h"

#include <ctime>
#include <string>

namespace orvane {

// What the cover page says, as typed into the send window.
struct CoverPageTexts {
    std::string recipient;
    std::string subject;
    std::string remarks; // several lines
};

// The stamp of the cover page's files: "%2d%2d%4d-%2d%2d%2d" from month,
// day, year, hour, minute, second, blanks turned into "0".
std::string GetJobTimeStamp();

// "<subject>  - [Date : dd/mm/yyyy/HH/MM/SS]" for the local time `when`.
std::string SubjectLine(const std::string& subject, const std::tm& when);

// Draws the three texts on an empty US Letter page and saves it as
// base + "cvpage_" + stamp + ".pdf" (a counter is added for a second send
// within the same second). Returns the path even when the page could not be
// written; no file exists at it then.
std::string CreateCoverPage(const std::string& baseFolder, const CoverPageTexts& texts,
                            const TimeStampSource& stamp = GetJobTimeStamp);

// Lays the text page over the cover design with the stamping tool:
// Xtra/PD/stamptk "<base>Xtra/cvpage.pdf" multistamp "<text page>" output
// "<base>Xtra/PD/Norvik_<stamp>.pdf", started without a shell. Returns that
// output path and deletes the text page; "" when the tool cannot be started
// or fails (the text page stays then).
std::string StampCoverPage(const std::string& baseFolder, const std::string& textPage,
                           const TimeStampSource& stamp = GetJobTimeStamp);

// Turns the combined cover page into PostScript with the console Ghostscript
// (Xtra/PD/gs, device ps2write) as <temp folder>cv_<stamp>.ps. Returns that
// path; "" when Ghostscript cannot be started or fails.
std::string ConvertCoverPageToPostScript(const std::string& baseFolder, const std::string& combined,
                                         const std::string& tempFolder,
                                         const TimeStampSource& stamp = GetJobTimeStamp);

// Draws our cover design (the page the texts are stamped onto) as a PDF.
bool WriteCoverTemplate(const std::string& path);

inline constexpr const char* kCoverTemplatePath = "Xtra/cvpage.pdf";
inline constexpr const char* kStampingToolPath = "Xtra/PD/stamptk";
inline constexpr const char* kToolFolder = "Xtra/PD/";
inline constexpr const char* kNorvikGhostscriptPath = "Xtra/PD/gs";

} // namespace orvane
