// NorvikUI's preview of a 20-page document against the console gs given the
// same seven arguments (device, default resolution). The headline is what a
// user waits for: the first rendering in a fresh process, loading the
// Ghostscript library included (preview_probe), against gs started afresh,
// both as processes, taking turns in each round; the figure is the median of
// the rounds' ratios, goal at most 1.05. The warm figure (the library
// already loaded in this process) is reported apart. Before any figure
// counts, both sides' page images are checked to be the same files; a
// difference or a missing page ends the run with 1.
//
// preview_bench [rounds] [--smoke]   (default 5 rounds; --smoke: 2 pages, 1 round, goal not enforced)

#include "bench/bench_support.h"
#include "legacy/preview_pages.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using orvane::bench::Clock;
using orvane::bench::SecondsSince;
using orvane::bench::TimedRun;

constexpr int kDefaultRounds = 5;
constexpr int kPages = 20;
constexpr int kSmokePages = 2;
constexpr double kRatioGoal = 1.05;
constexpr auto kRenderLimit = std::chrono::seconds(120);
constexpr double kMillisecondsPerSecond = 1000.0;

struct Renderings {
    std::string document;
    std::string probeFolder;
    std::string consoleFolder;
    std::string warmFolder;
};

TimedRun RunProbe(const Renderings& r) {
    orvane::ClearPreviewFolder(r.probeFolder);
    return orvane::bench::RunTimed({orvane::bench::BenchProgram("preview_probe"), r.document, r.probeFolder},
                                   kRenderLimit);
}

TimedRun RunConsole(const Renderings& r) {
    orvane::ClearPreviewFolder(r.consoleFolder);
    std::vector<std::string> arguments = orvane::RasterizeArguments(r.document, r.consoleFolder);
    arguments.front() = GHOSTSCRIPT_PROGRAM;
    return orvane::bench::RunTimed(arguments, kRenderLimit);
}

// Seconds for a rendering in this process, the library loaded already.
double RenderWarm(const Renderings& r) {
    orvane::ClearPreviewFolder(r.warmFolder);
    const orvane::bench::SilencedStreams quiet;
    const auto start = Clock::now();
    orvane::RasterizeDocument(r.document, r.warmFolder);
    return SecondsSince(start);
}

// "" when both folders hold `pages` page images with the same names and
// bytes; otherwise what differs.
std::string PageImagesDiffer(const std::string& ours, const std::string& console, int pages) {
    const std::vector<std::string> mine = orvane::ListPreviewImages(ours);
    const std::vector<std::string> theirs = orvane::ListPreviewImages(console);
    if (mine.size() != static_cast<std::size_t>(pages) || theirs.size() != static_cast<std::size_t>(pages)) {
        return "page images: " + std::to_string(mine.size()) + " of ours, " + std::to_string(theirs.size()) +
               " of the console gs, " + std::to_string(pages) + " expected";
    }
    for (std::size_t i = 0; i < mine.size(); ++i) {
        namespace fs = std::filesystem;
        if (fs::path(mine[i]).filename() != fs::path(theirs[i]).filename() ||
            !orvane::bench::SameFileContents(mine[i], theirs[i])) {
            return "page image " + mine[i] + " differs from the console gs's " + theirs[i];
        }
    }
    return "";
}

// One round of the fresh processes, each going first in every other round:
// {probe seconds, console seconds}. `problem` stays empty when both
// rendered the same pages.
std::pair<double, double> FreshRound(const Renderings& r, int round, int pages, std::string& problem) {
    const bool probeFirst = round % 2 == 0;
    TimedRun probe;
    TimedRun console;
    if (probeFirst) {
        probe = RunProbe(r);
        console = RunConsole(r);
    } else {
        console = RunConsole(r);
        probe = RunProbe(r);
    }
    if (!probe.Succeeded() || !console.Succeeded()) {
        problem = std::string("a rendering failed (preview_probe ") + (probe.Succeeded() ? "ok" : "failed") +
                  ", console gs " + (console.Succeeded() ? "ok" : "failed") + ")";
    } else {
        problem = PageImagesDiffer(r.probeFolder, r.consoleFolder, pages);
    }
    return {probe.seconds, console.seconds};
}

} // namespace

int main(int argc, char** argv) {
    const orvane::bench::BenchArguments arguments = orvane::bench::ReadBenchArguments(argc, argv);
    const int rounds = arguments.smoke ? 1 : static_cast<int>(arguments.PositiveOr(0, kDefaultRounds));
    const int pages = arguments.smoke ? kSmokePages : kPages;
    orvane::test::TempDir work;
    Renderings r;
    r.document = work / "bench job.ps";
    std::ofstream(r.document) << orvane::bench::PostScriptDocument(pages);
    r.probeFolder = orvane::GetPreviewFolder(work / "probe");
    r.consoleFolder = orvane::GetPreviewFolder(work / "console");
    r.warmFolder = orvane::GetPreviewFolder(work / "warm");

    std::vector<double> probe;
    std::vector<double> console;
    for (int round = 0; round < rounds; ++round) {
        std::string problem;
        const auto [probeSeconds, consoleSeconds] = FreshRound(r, round, pages, problem);
        if (!problem.empty()) {
            std::fprintf(stderr, "preview_bench: round %d: %s\n", round + 1, problem.c_str());
            return 1;
        }
        probe.push_back(probeSeconds);
        console.push_back(consoleSeconds);
    }

    // The first rendering in this process loads the library; the warm
    // figure starts after it.
    RenderWarm(r);
    std::vector<double> warm;
    std::vector<double> warmConsole;
    for (int round = 0; round < rounds; ++round) {
        warm.push_back(RenderWarm(r));
        const TimedRun consoleRun = RunConsole(r);
        const std::string problem = consoleRun.Succeeded()
                                        ? PageImagesDiffer(r.warmFolder, r.consoleFolder, pages)
                                        : std::string("the console gs failed");
        if (!problem.empty()) {
            std::fprintf(stderr, "preview_bench: warm round %d: %s\n", round + 1, problem.c_str());
            return 1;
        }
        warmConsole.push_back(consoleRun.seconds);
    }

    using orvane::bench::Median;
    using orvane::bench::RoundRatios;
    std::printf("preview rendering, %d pages, %d rounds, the same page images on both sides:\n", pages,
                rounds);
    std::printf(
        "  first rendering in a fresh process: preview_probe median %.0f ms, console gs median %.0f ms\n",
        Median(probe) * kMillisecondsPerSecond, Median(console) * kMillisecondsPerSecond);
    orvane::bench::GoalTally goals(!arguments.smoke);
    goals.Ratio("preview, fresh process: preview_probe / console gs (median of the rounds' ratios)",
                Median(RoundRatios(probe, console)), orvane::bench::Goal::AtMost, kRatioGoal);
    std::printf("  warm, the library loaded already (for information): library median %.0f ms, console gs "
                "median %.0f ms, ratio %.2f\n",
                Median(warm) * kMillisecondsPerSecond, Median(warmConsole) * kMillisecondsPerSecond,
                Median(RoundRatios(warm, warmConsole)));
    return goals.ExitStatus();
}
