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
};
inline constexpr std::chrono::seconds kRecorderStay{120};

// Writes the recorder as an executable script at `programPath`; its runs
// record into `recordFolder`.
void WriteFrontEndRecorder(const std::string& programPath, const std::string& recordFolder,
                           AfterRecord after = AfterRecord::End);

// Every record of `recordFolder` once there are at least `count`, waiting
// at most `patience`; fewer when time ran out (the caller fails with them).
std::vector<FrontEndRun> WaitForFrontEndRuns(const std::string& recordFolder, std::size_t count,
                                             std::chrono::milliseconds patience);

} // namespace orvane::test
