#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// What the benchmarks share: clocks, medians, incompressible files, memory,
// timed runs of other programs, and one way of printing a figure against its
// goal.
namespace orvane::bench {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint64_t kMegabyte = 1024 * 1024;

// A program of the benchmarks' folder (from the build's paths, which come
// from one generated source rather than compile flags, so that the
// benchmarks' object files are the same in any clone and a compiler cache
// serves them).
std::string BenchProgram(const std::string& name);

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

// The switch that makes a benchmark a smoke run: tiny sizes and one round,
// so that a test can see within seconds that it still runs and that its
// outputs still agree; goals are printed but not enforced.
inline constexpr const char* kSmokeSwitch = "--smoke";

// A benchmark's command line: whether it is a smoke run, and the other
// arguments (argv[1...] without the switch).
struct BenchArguments {
    bool smoke = false;
    std::vector<std::string> values;

    // The value at `index` as a positive number, else `fallback`.
    long PositiveOr(std::size_t index, long fallback) const;
};
BenchArguments ReadBenchArguments(int argc, char** argv);

// The goals of one run. Each ratio is printed against its goal; the exit
// status is 1 when a goal was missed, except in a smoke run.
class GoalTally {
public:
    explicit GoalTally(bool enforced) : enforced_(enforced) {}

    void Ratio(const std::string& what, double ratio, Goal goal, double limit);
    int ExitStatus() const { return enforced_ && missed_ ? 1 : 0; }

private:
    bool enforced_;
    bool missed_ = false;
};

// How long a bounded run of another program took, from its start to its
// end as seen by this process, and its peak memory.
struct TimedRun {
    bool ended = false; // false: it could not start or was killed at its limit
    int exitCode = -1;  // -1 when a signal ended it
    double seconds = 0.0;
    long peakKiB = 0; // its largest resident set (ru_maxrss)

    bool Succeeded() const { return ended && exitCode == 0; }
};

// Runs argv[0] (a path; no shell) with this process's environment, its
// standard streams on /dev/null, in a process group of its own that is
// killed once `limit` has passed.
TimedRun RunTimed(const std::vector<std::string>& argv, std::chrono::seconds limit);

// Whether both files exist and hold the same bytes.
bool SameFileContents(const std::string& first, const std::string& second);

// Prints a probe's peak memory with a `megabytes` file against a 64 KB one,
// and its growth in MB against the goal `growthGoalKiB`.
void ReportMemoryGrowth(GoalTally& goals, const std::string& program, long megabytes, long peakKiB,
                        long smallPeakKiB, long growthGoalKiB);

// The ratios of two series of times taken in the same rounds: first[i] /
// second[i] for each round.
std::vector<double> RoundRatios(const std::vector<double>& first, const std::vector<double>& second);

} // namespace orvane::bench
