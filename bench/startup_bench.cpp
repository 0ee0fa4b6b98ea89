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
#include "platform/ghostscript_arguments.h"
#include "platform/process_runner.h"
#include "printing/page_count.h"
#include "tests/settings/keyring_session.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::Clock;
using orvane::bench::SecondsSince;

constexpr int kDefaultRounds = 7;
constexpr double kRatioGoal = 1.5;
constexpr int kJobPages = 2;
constexpr auto kPatience = std::chrono::seconds(30);
constexpr auto kEndPatience = std::chrono::seconds(10);
constexpr auto kSignInLimit = std::chrono::seconds(60);
// Far above the conversion's fraction of a second; well within kPatience.
constexpr auto kConversionLimit = std::chrono::seconds(20);
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr std::uint8_t kEventTypeMask = 0x7f;
constexpr const char* kKey = "demo-key-0001";
constexpr const char* kBaseline = "minimal Qt dialog";
constexpr const char* kConvertingBaseline = "gs + minimal Qt dialog";
// The Ghostscript that lumioui runs: the one below its installation folder.
const std::string kInstalledGhostscript = std::string(orvane::test::kInstallDir) + "/Xtra/PD/gs";
// Set once the benchmark runs in its own session, so that it starts one only once.
constexpr const char* kSessionMark = "ORVANE_STARTUP_BENCH_SESSION";
// The credential tests' way of giving a program a session bus of its own.
const std::string kPrivateSessionScript =
    std::string(orvane::test::kSourceDir) + "/tests/settings/run_in_private_session.sh";
// Where the settings store keeps a key that found no keyring.
constexpr const char* kPlainKeyFile = "/Fax/Settings/USERNAME";

// Runs this benchmark again on a session bus of its own; returns only when
// that cannot be done.
void RestartInPrivateSession(int argc, char** argv) {
    setenv(kSessionMark, "1", 1);
    std::vector<char*> command = {const_cast<char*>(kPrivateSessionScript.c_str()),
                                  const_cast<char*>(ORVANE_BENCH_DIR "/startup_bench")};
    command.insert(command.end(), argv + 1, argv + argc);
    command.push_back(nullptr);
    execv(command[0], command.data());
    std::perror("startup_bench: cannot start a private session bus");
}

// The X server's reports of drawing into any top-level window created after
// Forget(): each new window is watched (DAMAGE) from its creation, before
// it can be mapped or drawn into.
class PaintWatch {
public:
    explicit PaintWatch(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present) {
            return;
        }
        damageNotify_ = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
        std::free(xcb_damage_query_version_reply(
            connection_,
            xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        usable_ = true;
    }
    ~PaintWatch() { xcb_disconnect(connection_); }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    bool usable() const { return usable_; }

    // Drops the reports about earlier programs.
    void Forget() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
        mapped_.reset();
    }

    // When a window was first drawn into, before `deadline`; nullopt when none was.
    std::optional<Clock::time_point> WaitForFirstPaint(Clock::time_point deadline) {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool painted = Handle(*event);
                std::free(event);
                if (painted) {
                    return Clock::now();
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_)) {
                return std::nullopt;
            }
            pollfd waiting{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&waiting, 1, static_cast<int>(left.count()));
        }
    }

    // When the first window was mapped, for telling how long its first paint took after it.
    std::optional<Clock::time_point> mapped() const { return mapped_; }

private:
    // Watches new windows; true at the first report of drawing.
    bool Handle(const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & kEventTypeMask;
        if (type == XCB_CREATE_NOTIFY) {
            const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            if (created.parent == root_) {
                // An input-only window cannot be watched; the server's refusal
                // arrives as an error and is passed over.
                xcb_damage_create(connection_, xcb_generate_id(connection_), created.window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(connection_);
            }
        } else if (type == XCB_MAP_NOTIFY && !mapped_) {
            mapped_ = Clock::now();
        }
        return type == damageNotify_;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::uint8_t damageNotify_ = 0;
    bool usable_ = false;
    std::optional<Clock::time_point> mapped_;
};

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
    const bool jobTaken = !program.takesJob || !fs::exists(program.job);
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
    if (const auto mapped = watch.mapped()) {
        result.paintAfterMap = std::chrono::duration<double>(*painted - *mapped).count();
    }
    result.seconds = std::chrono::duration<double>(*painted - start).count();
    return result;
}

// Signs lumioui in as an installer would (/KEY=), so that its key is in the
// session's keyring; "" when it is there, otherwise why not.
std::string StoreKeyInKeyring(const std::string& configHome) {
    orvane::ProcessOptions options;
    options.input = orvane::StreamMode::Null;
    options.output = orvane::StreamMode::Null;
    options.error = orvane::StreamMode::Null;
    options.timeLimit = kSignInLimit;
    const orvane::ProcessOutcome signIn = orvane::RunProcessAndWait(
        {std::string(orvane::test::kInstallDir) + "/lumioui", std::string("/KEY=") + kKey}, options);
    if (signIn.exitCode != 0) {
        return "lumioui /KEY= ended with " + std::to_string(signIn.exitCode);
    }
    if (fs::exists(configHome + kPlainKeyFile)) {
        return "the key went to a plain file, not to the keyring";
    }
    return "";
}

int Measure(const orvane::bench::BenchArguments& arguments) {
    const int rounds = arguments.smoke ? 1 : static_cast<int>(arguments.PositiveOr(0, kDefaultRounds));
    orvane::test::PrivateKeyring keyring;
    if (!keyring.failure().empty()) {
        std::fprintf(stderr, "startup_bench: no keyring: %s\n", keyring.failure().c_str());
        return 1;
    }
    orvane::test::TempDir work;
    orvane::test::XvfbDisplay display;
    if (display.name().empty()) {
        std::fputs("startup_bench: Xvfb did not start\n", stderr);
        return 1;
    }
    orvane::test::FaxServiceProcess service;
    orvane::test::ScopedApiBase base(service.baseUrl());
    orvane::test::ScopedEnv displayName("DISPLAY", display.name());
    orvane::test::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    orvane::test::ScopedEnv configHome("XDG_CONFIG_HOME", work / "config");
    orvane::test::ScopedEnv norvikHome("NORVIK_HOME", ORVANE_NORVIK_HOME);
    if (const std::string problem = StoreKeyInKeyring(work / "config"); !problem.empty()) {
        std::fprintf(stderr, "startup_bench: %s\n", problem.c_str());
        return 1;
    }
    PaintWatch watch(display.name());
    if (!watch.usable()) {
        std::fputs("startup_bench: the virtual display cannot be watched (DAMAGE)\n", stderr);
        return 1;
    }
    const std::string pages = std::to_string(kJobPages);
    const std::vector<Program> programs = {
        {kBaseline, {ORVANE_BENCH_DIR "/minimal_dialog"}, "", false, "", ""},
        {kConvertingBaseline,
         {ORVANE_BENCH_DIR "/minimal_dialog"},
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
    if (!std::getenv(kSessionMark)) {
        RestartInPrivateSession(argc, argv);
        return 1;
    }
    return Measure(orvane::bench::ReadBenchArguments(argc, argv));
}
