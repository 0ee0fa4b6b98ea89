#pragma once

// The preview renderer's processes as the kernel shows them in /proc, for
// the preview tests: evidence that a renderer ran, was reaped or ended,
// independent of what the preview believes.

#include "legacy/preview_pages.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// The longest process name /proc/PID/stat gives; longer names are cut.
inline constexpr std::size_t kProcessNameLength = 15;

struct ProcessStat {
    std::string name;
    char state = '?'; // 'Z' for a zombie
    pid_t parent = 0;
};

// The process's name, state and parent, or nullopt when it is gone.
inline std::optional<ProcessStat> ReadProcessStat(const std::string& pid) {
    std::ifstream statFile("/proc/" + pid + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) {
        return std::nullopt;
    }
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    // After the name's ") " come the state (one letter), a blank and the parent.
    constexpr std::size_t kStateOffset = 2;
    constexpr std::size_t kParentOffset = 4;
    if (open == std::string::npos || close == std::string::npos || close + kParentOffset >= stat.size()) {
        return std::nullopt;
    }
    return ProcessStat{stat.substr(open + 1, close - open - 1), stat[close + kStateOffset],
                       static_cast<pid_t>(std::atoi(stat.c_str() + close + kParentOffset))};
}

// The renderers whose parent is `parent` and that are not reaped yet
// (running, or zombies).
inline std::vector<pid_t> RenderersOf(pid_t parent) {
    const std::string rendererName = std::string(kPreviewRendererName).substr(0, kProcessNameLength);
    std::vector<pid_t> found;
    std::error_code unreadable;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", unreadable)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::optional<ProcessStat> stat = ReadProcessStat(pid);
        if (stat && stat->parent == parent && stat->name == rendererName) {
            found.push_back(static_cast<pid_t>(std::stoi(pid)));
        }
    }
    return found;
}

} // namespace orvane::test
