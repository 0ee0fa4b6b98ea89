// The preview's page rendering through the Ghostscript library against the
// console gs given the same seven arguments (device, default resolution),
// on a 20-page document, a few rounds taking turns. Prints the median of
// each and the ratio library / console; the library should take at most
// 1.05 times the console's time. Exits with 1 when either leaves pages out.
//
// preview_bench [rounds]   (default 5)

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

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRounds = 5;
constexpr int kPages = 20;
constexpr int kLinesPerPage = 50;
constexpr double kRatioGoal = 1.05;
constexpr const char* kConsoleProgram = ORVANE_GHOSTSCRIPT_PROGRAM;

// A fax-like page: a heading, lines of text and a few boxes.
std::string BenchDocument() {
    std::string document = "%!PS-Adobe-3.0\n/Helvetica findfont 10 scalefont setfont\n";
    for (int page = 1; page <= kPages; ++page) {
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

// Ghostscript's library writes its banner to this process's streams; the
// console gs gets /dev/null for them, so the library does too.
class SilencedStreams {
public:
    SilencedStreams() {
        const int null = open("/dev/null", O_WRONLY);
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            std::fflush(fd == STDOUT_FILENO ? stdout : stderr);
            saved_.push_back(dup(fd));
            dup2(null, fd);
        }
        close(null);
    }
    ~SilencedStreams() {
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            const int saved = saved_[fd == STDOUT_FILENO ? 0 : 1];
            dup2(saved, fd);
            close(saved);
        }
    }
    SilencedStreams(const SilencedStreams&) = delete;
    SilencedStreams& operator=(const SilencedStreams&) = delete;

private:
    std::vector<int> saved_;
};

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeLibrary(const std::string& document, const std::string& folder) {
    orvane::ClearPreviewFolder(folder);
    const SilencedStreams quiet;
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
    std::ofstream(document) << BenchDocument();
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

    const double libraryMedian = Median(library);
    const double consoleMedian = Median(console);
    const double ratio = libraryMedian / consoleMedian;
    std::printf("preview rendering, %d pages, %d rounds: library median %.1f ms, console gs median %.1f ms, "
                "ratio library/console %.3f (goal: at most %.2f, %s)\n",
                kPages, rounds, libraryMedian, consoleMedian, ratio, kRatioGoal,
                ratio <= kRatioGoal ? "met" : "missed");
    if (!allPages) {
        std::printf("preview rendering: a rendering left pages out\n");
    }
    return allPages ? 0 : 1;
}
