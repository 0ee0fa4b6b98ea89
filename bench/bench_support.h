#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// What the benchmarks share: clocks, medians, incompressible files, this
// process's memory, and one way of printing a figure against its goal.
namespace orvane::bench {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint64_t kMegabyte = 1024 * 1024;

double SecondsSince(Clock::time_point start);
double Median(std::vector<double> values);

// `bytes` that no link layer can compress (a xorshift stream), after `head`.
void WriteRandomFile(const std::string& path, std::uint64_t bytes, const std::string& head = "");

// A PostScript document of `pages` fax-like pages: a heading, fifty lines of
// text and a few boxes each.
std::string PostScriptDocument(int pages);

// Throughput of `bytes` moved in `seconds`.
double MegabytesPerSecond(std::uint64_t bytes, double seconds);

std::uint64_t FileSize(const std::string& path);

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKiB(const std::string& name);

// Points this process's standard output and error at /dev/null while it
// lives: what Ghostscript writes is not part of a measurement, and the
// baseline's gs gets /dev/null too.
class SilencedStreams {
public:
    SilencedStreams();
    ~SilencedStreams();
    SilencedStreams(const SilencedStreams&) = delete;
    SilencedStreams& operator=(const SilencedStreams&) = delete;

private:
    int savedOutput_ = -1;
    int savedError_ = -1;
};

enum class Goal { AtMost, AtLeast };

// Prints "  <what>: <ratio> (goal <= <goal>): met" (or MISSED) and returns
// whether the goal was met.
bool ReportRatio(const std::string& what, double ratio, Goal goal, double limit);

} // namespace orvane::bench
