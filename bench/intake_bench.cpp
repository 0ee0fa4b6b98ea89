// Print-job intake (LumioUI's copy of the job, its conversion to PDF by the
// installation's Ghostscript, the removal of the job) of a 50-page
// PostScript job, against the console gs converting the same file with the
// same arguments, taking turns in the same run. Goal: at most 1.05 times the
// console's time. A round counts only when both PDFs have the job's 50 pages
// (pdfinfo); otherwise the run ends with 1.
//
// intake_bench [rounds] [--smoke]   (default 5; --smoke: 1 round, goal not enforced)

#include "bench/bench_support.h"
#include "cloudclient/print_job.h"
#include "platform/ghostscript_arguments.h"
#include "platform/process_runner.h"
#include "printing/page_count.h"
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
// PDF of the job's pages came of it.
double TimeIntake(const std::string& document, const std::string& installFolder, const std::string& job) {
    fs::copy_file(document, job, fs::copy_options::overwrite_existing);
    std::string path = job;
    const orvane::bench::SilencedStreams quiet;
    const auto start = Clock::now();
    orvane::PrepareDocument(path, installFolder);
    const double seconds = SecondsSince(start);
    const bool converted = path != job && path.ends_with(".pdf") && orvane::CountPages(path) == kPages;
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
    const bool converted = outcome.exitCode == 0 && orvane::CountPages(output) == kPages;
    fs::remove(output);
    return converted ? seconds : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    const orvane::bench::BenchArguments arguments = orvane::bench::ReadBenchArguments(argc, argv);
    const int rounds = arguments.smoke ? 1 : static_cast<int>(arguments.PositiveOr(0, kDefaultRounds));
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
            std::fprintf(stderr, "intake_bench: round %d: a conversion failed or its PDF has not %d pages\n",
                         round + 1, kPages);
            return 1;
        }
        intake.push_back(intakeFirst ? first : second);
        console.push_back(intakeFirst ? second : first);
    }
    const double intakeMedian = orvane::bench::Median(intake);
    const double consoleMedian = orvane::bench::Median(console);
    std::printf(
        "print-job intake, %d pages in both PDFs, %d rounds: intake median %.0f ms, console gs median "
        "%.0f ms\n",
        kPages, rounds, intakeMedian * 1000, consoleMedian * 1000);
    orvane::bench::GoalTally goals(!arguments.smoke);
    goals.Ratio("intake: LumioUI / console gs", intakeMedian / consoleMedian, orvane::bench::Goal::AtMost,
                kRatioGoal);
    return goals.ExitStatus();
}
