#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::bench {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void WriteRandomFile(const std::string& path, std::uint64_t bytes, const std::string& head) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::vector<std::uint64_t> block(kMegabyte / sizeof(std::uint64_t));
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (std::uint64_t written = 0; written < bytes; written += kMegabyte) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(kMegabyte, bytes - written)));
    }
}

std::string PostScriptDocument(int pages) {
    constexpr int kLinesPerPage = 50;
    std::string document = "%!PS-Adobe-3.0\n/Helvetica findfont 10 scalefont setfont\n";
    for (int page = 1; page <= pages; ++page) {
        document += "/Helvetica-Bold findfont 18 scalefont setfont 72 740 moveto (Page " +
                    std::to_string(page) +
                    " of the benchmark) show\n/Helvetica findfont 10 scalefont setfont\n";
        for (int line = 0; line < kLinesPerPage; ++line) {
            document += "72 " + std::to_string(710 - line * 12) + " moveto (Line " + std::to_string(line) +
                        ": the quick brown fox jumps over the lazy dog, 0123456789.) show\n";
        }
        document += "0.5 setgray 400 60 120 80 rectfill 0 setgray 2 setlinewidth 60 50 480 700 rectstroke\n"
                    "showpage\n";
    }
    return document;
}

double MegabytesPerSecond(std::uint64_t bytes, double seconds) {
    return static_cast<double>(bytes) / static_cast<double>(kMegabyte) / seconds;
}

std::uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

long StatusKiB(const std::string& name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ":")) {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

SilencedStreams::SilencedStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOutput_ = dup(STDOUT_FILENO);
    savedError_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}

SilencedStreams::~SilencedStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOutput_, STDOUT_FILENO);
    dup2(savedError_, STDERR_FILENO);
    close(savedOutput_);
    close(savedError_);
}

bool ReportRatio(const std::string& what, double ratio, Goal goal, double limit) {
    const bool met = goal == Goal::AtMost ? ratio <= limit : ratio >= limit;
    std::printf("  %s: %.2f (goal %s %.2f): %s\n", what.c_str(), ratio,
                goal == Goal::AtMost ? "<=" : ">=", limit, met ? "met" : "MISSED");
    return met;
}

} // namespace orvane::bench
