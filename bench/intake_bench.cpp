// Print-job intake (LumioUI's copy of the job, its conversion to PDF by the
// installation's Ghostscript, the removal of the job) of a 50-page
// PostScript job, against the console gs converting the same file with the
// same arguments, taking turns in the same run. Goal: at most 1.05 times the
// console's time. Exits with 1 when a conversion failed.
//
// intake_bench [rounds]   (default 5)

#include "bench/bench_support.h"
#include "cloudclient/print_job.h"
#include "platform/ghostscript_arguments.h"
#include "platform/process_runner.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::Clock;
using orvane::bench::SecondsSince;

constexpr int kDefaultRounds = 5;
constexpr int kPages = 50;
constexpr double kRatioGoal = 1.05;

// Seconds for LumioUI's intake of a fresh copy of the job; negative when no
// PDF came of it.
double TimeIntake(const std::string& document, const std::string& installFolder, const std::string& job) {
    fs::copy_file(document, job, fs::copy_options::overwrite_existing);
    std::string path = job;
    const orvane::bench::SilencedStreams quiet;
    const auto start = Clock::now();
    orvane::PrepareDocument(path, installFolder);
    const double seconds = SecondsSince(start);
    const bool converted = path != job && path.ends_with(".pdf") && orvane::bench::FileSize(path) > 0;
    fs::remove(path);
    return converted ? seconds : -1.0;
}

double TimeConsole(const std::string& document, const std::string& output) {
    const auto start = Clock::now();
    const orvane::ProcessOutcome outcome = orvane::RunProcessAndWait(
        {GHOSTSCRIPT_PROGRAM, "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
         orvane::GhostscriptOutputFileArgument(output), document},
        {orvane::StreamMode::Null, orvane::StreamMode::Null, orvane::StreamMode::Null});
    const double seconds = SecondsSince(start);
    const bool converted = outcome.exitCode == 0 && orvane::bench::FileSize(output) > 0;
    fs::remove(output);
    return converted ? seconds : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    orvane::test::TempDir work;
    const std::string installFolder = work / "install/";
    fs::create_directories(installFolder + "Xtra/PD");
    fs::create_symlink(GHOSTSCRIPT_PROGRAM, installFolder + "Xtra/PD/gs");
    const std::string document = work / "fifty pages.ps";
    std::ofstream(document) << orvane::bench::PostScriptDocument(kPages);

    std::vector<double> intake;
    std::vector<double> console;
    for (int round = 0; round < rounds; ++round) {
        // Taking turns at going first, so that neither always finds the
        // caches warmed by the other.
        const bool intakeFirst = round % 2 == 0;
        double first = intakeFirst ? TimeIntake(document, installFolder, work / "job.ps")
                                   : TimeConsole(document, work / "console.pdf");
        double second = intakeFirst ? TimeConsole(document, work / "console.pdf")
                                    : TimeIntake(document, installFolder, work / "job.ps");
        if (first < 0 || second < 0) {
            std::fprintf(stderr, "intake_bench: a conversion failed in round %d\n", round + 1);
            return 1;
        }
        intake.push_back(intakeFirst ? first : second);
        console.push_back(intakeFirst ? second : first);
    }
    const double intakeMedian = orvane::bench::Median(intake);
    const double consoleMedian = orvane::bench::Median(console);
    std::printf("print-job intake, %d pages, %d rounds: intake median %.0f ms, console gs median %.0f ms\n",
                kPages, rounds, intakeMedian * 1000, consoleMedian * 1000);
    orvane::bench::ReportRatio("intake: LumioUI / console gs", intakeMedian / consoleMedian,
                               orvane::bench::Goal::AtMost, kRatioGoal);
    return 0;
}
