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

// Writes the recorder as an executable script at `programPath`; its runs
// record into `recordFolder`.
void WriteFrontEndRecorder(const std::string& programPath, const std::string& recordFolder);

// Every record of `recordFolder` once there are at least `count`, waiting
// at most `patience`; fewer when time ran out (the caller fails with them).
std::vector<FrontEndRun> WaitForFrontEndRuns(const std::string& recordFolder, std::size_t count,
                                             std::chrono::milliseconds patience);

} // namespace orvane::test
