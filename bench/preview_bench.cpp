// The preview's page rendering through the Ghostscript library against the
// console gs given the same seven arguments (device, default resolution),
// on a 20-page document, a few rounds taking turns. Prints the median of
// each and the ratio library / console; the library should take at most
// 1.05 times the console's time. Exits with 1 when either leaves pages out.
//
// preview_bench [rounds]   (default 5)

#include "bench/bench_support.h"
#include "legacy/preview_pages.h"
#include "platform/process_runner.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using orvane::bench::Clock;

constexpr int kDefaultRounds = 5;
constexpr int kPages = 20;
constexpr double kRatioGoal = 1.05;
constexpr const char* kConsoleProgram = GHOSTSCRIPT_PROGRAM;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double TimeLibrary(const std::string& document, const std::string& folder) {
    orvane::ClearPreviewFolder(folder);
    const orvane::bench::SilencedStreams quiet;
    const auto start = Clock::now();
    orvane::RasterizeDocument(document, folder);
    return Milliseconds(Clock::now() - start);
}

double TimeConsole(const std::string& document, const std::string& folder) {
    orvane::ClearPreviewFolder(folder);
    std::vector<std::string> arguments = orvane::RasterizeArguments(document, folder);
    arguments.front() = kConsoleProgram;
    const auto start = Clock::now();
    orvane::RunProcessAndWait(arguments,
                              {orvane::StreamMode::Null, orvane::StreamMode::Null, orvane::StreamMode::Null});
    return Milliseconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    std::string pattern = orvane::GetTempFolder() + "orvane-preview-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    const std::string document = root + "/bench job.ps";
    std::ofstream(document) << orvane::bench::PostScriptDocument(kPages);
    const std::string libraryFolder = orvane::GetPreviewFolder(root + "/library");
    const std::string consoleFolder = orvane::GetPreviewFolder(root + "/console");

    std::vector<double> library;
    std::vector<double> console;
    bool allPages = true;
    for (int round = 0; round < rounds; ++round) {
        // Taking turns at going first, so that neither always finds the
        // caches warmed by the other.
        if (round % 2 == 0) {
            library.push_back(TimeLibrary(document, libraryFolder));
            console.push_back(TimeConsole(document, consoleFolder));
        } else {
            console.push_back(TimeConsole(document, consoleFolder));
            library.push_back(TimeLibrary(document, libraryFolder));
        }
        allPages = allPages && orvane::ListPreviewImages(libraryFolder).size() == kPages &&
                   orvane::ListPreviewImages(consoleFolder).size() == kPages;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    const double libraryMedian = orvane::bench::Median(library);
    const double consoleMedian = orvane::bench::Median(console);
    std::printf("preview rendering, %d pages, %d rounds: library median %.1f ms, console gs median %.1f ms\n",
                kPages, rounds, libraryMedian, consoleMedian);
    orvane::bench::ReportRatio("preview: library / console gs", libraryMedian / consoleMedian,
                               orvane::bench::Goal::AtMost, kRatioGoal);
    if (!allPages) {
        std::printf("preview rendering: a rendering left pages out\n");
    }
    return allPages ? 0 : 1;
}
