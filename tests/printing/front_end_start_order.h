#pragma once

// The order in which the print agent started the front-ends a recorder
// (tests/support/front_end_recorder.h) stands in for. The recorders run
// side by side and may write their records in any order, but each names its
// record by its process id, which the kernel hands out in the order the agent
// started them, rising until it wraps around at pid_max.

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

inline constexpr const char* kRecordExtension = ".run";
inline constexpr const char* kPidMaxFile = "/proc/sys/kernel/pid_max";

// The last argument of a record: the arguments each end with a NUL, then
// the document's presence follows.
inline std::string LastArgumentOfRecord(const std::string& bytes) {
    const std::size_t lastEnd = bytes.rfind('\0');
    if (lastEnd == std::string::npos) {
        return {};
    }
    const std::size_t previousEnd = lastEnd == 0 ? std::string::npos : bytes.rfind('\0', lastEnd - 1);
    const std::size_t start = previousEnd == std::string::npos ? 0 : previousEnd + 1;
    return bytes.substr(start, lastEnd - start);
}

// Process ids in the order the kernel gave them: rising, and, where they
// wrapped around, the ids after the widest gap (the wrap) first.
inline void SortInStartOrder(std::vector<std::pair<long, std::string>>& runs) {
    std::sort(runs.begin(), runs.end());
    if (runs.size() < 2) {
        return;
    }
    long pidMax = 0;
    std::ifstream(kPidMaxFile) >> pidMax;
    std::size_t firstStarted = 0;
    long widestGap = runs.front().first + pidMax - runs.back().first;
    for (std::size_t at = 1; at < runs.size(); ++at) {
        if (runs[at].first - runs[at - 1].first > widestGap) {
            widestGap = runs[at].first - runs[at - 1].first;
            firstStarted = at;
        }
    }
    std::rotate(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(firstStarted), runs.end());
}

// The last argument of each run recorded in `recordFolder` (NorvikUI's
// title, LumioUI's document), in the order the front-ends were started.
inline std::vector<std::string> LastArgumentsInStartOrder(const std::string& recordFolder) {
    std::vector<std::pair<long, std::string>> runs;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(recordFolder, ignored)) {
        const std::string pid = entry.path().stem();
        if (entry.path().extension() == kRecordExtension && !pid.empty() &&
            pid.find_first_not_of("0123456789") == std::string::npos) {
            runs.emplace_back(std::stol(pid), LastArgumentOfRecord(ReadFileBytes(entry.path())));
        }
    }
    SortInStartOrder(runs);
    std::vector<std::string> arguments;
    for (auto& run : runs) {
        arguments.push_back(std::move(run.second));
    }
    return arguments;
}

} // namespace orvane::test
