#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvane::test {

// A program put in a front-end's place: each run leaves one record of its
// command line in a folder, and whether the document it was given (the
// fourth argument) existed when it started.
struct FrontEndRun {
    std::vector<std::string> arguments; // argv[1...]
    bool documentExisted = false;
};

// What a recorder does once its record is written. One that stays runs
// for kRecorderStay at most; a test ends it before (its record is named by
// its process id).
enum class AfterRecord {
    End,             // ends at once, like a start that hands its job over
    SayReadyAndStay, // closes its ready descriptor, then stays, like a first window
    StaySilent,      // stays with its ready descriptor open, like an older front-end
    // closes its ready descriptor, stays kRecorderBriefStay and ends, like a
    // window its user deals with at once; it records when it ran (see
    // FrontEndSpans)
    SayReadyStayBrieflyAndEnd,
};
inline constexpr std::chrono::seconds kRecorderStay{120};
inline constexpr std::chrono::milliseconds kRecorderBriefStay{200};

// When a recorder that stayed briefly ran: from its start to its end, in
// microseconds of the wall clock.
struct FrontEndSpan {
    long long begun = 0;
    long long ended = 0;
};

// Writes the recorder as an executable script at `programPath`; its runs
// record into `recordFolder`.
void WriteFrontEndRecorder(const std::string& programPath, const std::string& recordFolder,
                           AfterRecord after = AfterRecord::End);

// Every record of `recordFolder` once there are at least `count`, waiting
// at most `patience`; fewer when time ran out (the caller fails with them).
std::vector<FrontEndRun> WaitForFrontEndRuns(const std::string& recordFolder, std::size_t count,
                                             std::chrono::milliseconds patience);

// The spans of the brief recorders of `recordFolder` that have ended.
std::vector<FrontEndSpan> FrontEndSpans(const std::string& recordFolder);

// The most of `spans` that ran at one time.
std::size_t MostRunningAtOnce(const std::vector<FrontEndSpan>& spans);

} // namespace orvane::test
