// Start-up of lumioui and norvikui to their first paint, against a minimal
// Qt dialog program doing the same work before its window, each started the
// way a user meets it: lumioui and norvikui by a print job on their command
// lines, as the print agent starts them, and every program, the baselines
// included, in a desktop session of the benchmark's own: a virtual display,
// a private session bus and an unlocked keyring. lumioui converts the job
// with the installation's console Ghostscript before its send window exists
// (its key comes from the keyring), so its baseline runs that same gs
// command on the same document and then starts the minimal dialog; norvikui
// only lists the job before its window (its Ghostscript work comes with
// sending), so its baseline is the bare minimal dialog. The time runs from
// the start of the first process to the X server's first report of drawing
// into one of the windows (DAMAGE), not to the window's mapping. A different
// program goes first in every round; each figure is the median of the
// rounds' ratios. Goal: each at most 1.5 times its baseline's time.
//
// startup_bench [rounds] [--smoke]   (default 7 rounds; --smoke: 1 round, goals not enforced)

#include "bench/bench_support.h"
#include "bench/first_paint.h"
#include "platform/ghostscript_arguments.h"
#include "platform/process_runner.h"
#include "printing/page_count.h"
#include "tests/settings/keyring_session.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::Clock;
using orvane::bench::PaintWatch;
using orvane::bench::SecondsSince;

constexpr int kDefaultRounds = 7;
constexpr double kRatioGoal = 1.5;
constexpr int kJobPages = 2;
constexpr auto kPatience = std::chrono::seconds(30);
constexpr auto kEndPatience = std::chrono::seconds(10);
// Far above the conversion's fraction of a second; well within kPatience.
constexpr auto kConversionLimit = std::chrono::seconds(20);
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr const char* kBaseline = "minimal Qt dialog";
constexpr const char* kConvertingBaseline = "gs + minimal Qt dialog";
// The Ghostscript that lumioui runs: the one below its installation folder.
const std::string kInstalledGhostscript = std::string(orvane::test::kInstallDir) + "/Xtra/PD/gs";
// Set once the benchmark runs in its own session, so that it starts one only once.
constexpr const char* kSessionMark = "ORVANE_STARTUP_BENCH_SESSION";

struct Program {
    std::string name;
    std::vector<std::string> argv;
    // The print job on its command line, made afresh before each start
    // (lumioui turns it into its own PDF and removes it); "" for none.
    std::string job;
    // Whether the job must be gone by the first paint: then the program took
    // its print-job path (a stored key, the send window), not the sign-in.
    bool takesJob = false;
    // For the baseline that does lumioui's work first: the PDF that the
    // console Ghostscript makes of `job` before argv starts; "" for none.
    std::string convertedPdf;
    // The baseline this program's time is divided by; "" for a baseline.
    std::string baseline;
};

// The command lumioui runs on a print job (cloudclient/print_job.cpp), the
// same program, switches and output argument.
std::vector<std::string> LumioGhostscriptCommand(const std::string& job, const std::string& pdf) {
    return {kInstalledGhostscript,
            "-dNOPAUSE",
            "-dBATCH",
            "-sDEVICE=pdfwrite",
            orvane::GhostscriptOutputFileArgument(pdf),
            job};
}

struct StartUp {
    double seconds = 0.0;
    double paintAfterMap = 0.0;
};

// Whether the print job at `job` is taken (moved away by the program)
// by `deadline`.
bool TakenBy(const std::string& job, Clock::time_point deadline) {
    constexpr auto kLookEvery = std::chrono::milliseconds(10);
    while (fs::exists(job)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookEvery);
    }
    return true;
}

// From the start to the first paint; nullopt, with `problem` said, when none
// came or the program did not take its print-job path.
std::optional<StartUp> TimeToFirstPaint(const Program& program, PaintWatch& watch, std::string& problem) {
    if (!program.job.empty()) {
        std::ofstream(program.job) << orvane::bench::PostScriptDocument(kJobPages);
    }
    if (!program.convertedPdf.empty()) {
        fs::remove(program.convertedPdf);
    }
    watch.Forget();
    const auto start = Clock::now();
    if (!program.convertedPdf.empty()) {
        // gs's output goes to /dev/null, as lumioui's does below.
        const orvane::bench::TimedRun conversion = orvane::bench::RunTimed(
            LumioGhostscriptCommand(program.job, program.convertedPdf), kConversionLimit);
        if (!conversion.Succeeded()) {
            problem = program.name + ": gs ended with " + std::to_string(conversion.exitCode) +
                      (conversion.ended
                           ? ""
                           : " (stopped at its limit of " + std::to_string(kConversionLimit.count()) + " s)");
            return std::nullopt;
        }
    }
    pid_t child = -1;
    {
        // What the programs write (Ghostscript's notes, the service's
        // replies) goes to /dev/null, for every program alike.
        const orvane::bench::SilencedStreams quiet;
        child = orvane::test::SpawnChild(program.argv);
    }
    const std::optional<Clock::time_point> painted =
        child > 0 ? watch.WaitForFirstPaint(start + kPatience) : std::nullopt;
    StartUp result{SecondsSince(start), 0.0};
    // lumioui paints its Loading view while its conversion runs beside it:
    // the job is taken once the conversion has begun, maybe after the paint.
    const bool jobTaken = !program.takesJob || TakenBy(program.job, start + kPatience);
    if (child > 0) {
        kill(child, SIGTERM);
        orvane::test::FinishChild(child, kEndPatience);
    }
    if (!painted) {
        problem = program.name + " painted nothing within 30 s";
        return std::nullopt;
    }
    if (!jobTaken) {
        problem =
            program.name + " left its print job untouched: it did not find its key and signed in instead";
        return std::nullopt;
    }
    // Checked after the clock stopped: the baseline's conversion made the
    // whole document, as lumioui's must for its send window.
    if (!program.convertedPdf.empty() && orvane::CountPages(program.convertedPdf) != kJobPages) {
        problem = program.name + ": gs's PDF does not have the job's " + std::to_string(kJobPages) + " pages";
        return std::nullopt;
    }
    const Clock::time_point paintedAt = painted.value_or(start);
    if (const auto mapped = watch.mapped()) {
        result.paintAfterMap = std::chrono::duration<double>(paintedAt - *mapped).count();
    }
    result.seconds = std::chrono::duration<double>(paintedAt - start).count();
    return result;
}

int Measure(const orvane::bench::BenchArguments& arguments) {
    const int rounds = arguments.smoke ? 1 : static_cast<int>(arguments.PositiveOr(0, kDefaultRounds));
    orvane::test::TempDir work;
    orvane::bench::DesktopSession desktop(work / "config", orvane::test::kNorvikHome);
    if (!desktop.problem().empty()) {
        std::fprintf(stderr, "startup_bench: %s\n", desktop.problem().c_str());
        return 1;
    }
    PaintWatch& watch = desktop.watch();
    const std::string pages = std::to_string(kJobPages);
    const std::vector<Program> programs = {
        {kBaseline, {orvane::bench::BenchProgram("minimal_dialog")}, "", false, "", ""},
        {kConvertingBaseline,
         {orvane::bench::BenchProgram("minimal_dialog")},
         work / "baseline job.ps",
         false,
         work / "baseline job.pdf",
         ""},
        {"lumioui",
         {std::string(orvane::test::kInstallDir) + "/lumioui", "-fromspooler", "-pages", pages,
          work / "lumioui job.ps"},
         work / "lumioui job.ps",
         true,
         "",
         kConvertingBaseline},
        {"norvikui",
         {std::string(orvane::test::kInstallDir) + "/norvikui", "-fromspooler", "-pages", pages,
          work / "norvikui job.ps", "Benchmark"},
         work / "norvikui job.ps",
         false,
         "",
         kBaseline},
    };
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<double>> afterMap;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Program& program = programs[(i + static_cast<std::size_t>(round)) % programs.size()];
            std::string problem;
            const std::optional<StartUp> startUp = TimeToFirstPaint(program, watch, problem);
            if (!startUp) {
                std::fprintf(stderr, "startup_bench: round %d: %s\n", round + 1, problem.c_str());
                return 1;
            }
            times[program.name].push_back(startUp->seconds);
            afterMap[program.name].push_back(startUp->paintAfterMap);
        }
    }
    using orvane::bench::Median;
    std::printf(
        "start-up to the first paint, with a session bus and a keyring, %d rounds (median; first paint "
        "after the map):\n",
        rounds);
    for (const auto& program : programs) {
        std::printf("  %s %.0f ms (%.0f ms)\n", program.name.c_str(),
                    Median(times[program.name]) * kMillisecondsPerSecond,
                    Median(afterMap[program.name]) * kMillisecondsPerSecond);
    }
    orvane::bench::GoalTally goals(!arguments.smoke);
    for (const Program& program : programs) {
        if (program.baseline.empty()) {
            continue;
        }
        goals.Ratio("start-up: " + program.name + " / " + program.baseline +
                        " (median of the rounds' ratios)",
                    Median(orvane::bench::RoundRatios(times[program.name], times[program.baseline])),
                    orvane::bench::Goal::AtMost, kRatioGoal);
    }
    return goals.ExitStatus();
}

} // namespace

int main(int argc, char** argv) {
    if (!orvane::bench::InPrivateSession(kSessionMark)) {
        orvane::bench::RestartInPrivateSession(kSessionMark, orvane::bench::BenchProgram("startup_bench"),
                                               argc, argv);
        return 1;
    }
    return Measure(orvane::bench::ReadBenchArguments(argc, argv));
}
