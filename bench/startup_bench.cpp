// Start-up of lumioui (its sign-in window) and norvikui (its send window,
// started by a print job) to their first window on the screen, against a
// minimal Qt dialog program, all on a virtual X display of the benchmark's
// own, taking turns in the same run. The time runs from the start of the
// process to the X server's notice that a window was mapped. Goal: each at
// most 1.5 times the minimal dialog's time.
//
// startup_bench [rounds]   (default 7)

#include "bench/bench_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace {

using orvane::bench::Clock;
using orvane::bench::SecondsSince;

constexpr int kDefaultRounds = 7;
constexpr double kRatioGoal = 1.5;
constexpr auto kPatience = std::chrono::seconds(30);
constexpr auto kEndPatience = std::chrono::seconds(10);

struct Program {
    std::string name;
    std::vector<std::string> argv;
};

// The X server's notices of windows mapped on the root window.
class MapWatch {
public:
    explicit MapWatch(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~MapWatch() { xcb_disconnect(connection_); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    bool usable() const { return !xcb_connection_has_error(connection_); }

    // Drops the notices of earlier programs.
    void Forget() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
    }

    // Whether a window was mapped before `deadline`.
    bool WaitForMappedWindow(Clock::time_point deadline) {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
                std::free(event);
                if (mapped) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd waiting{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&waiting, 1, static_cast<int>(left.count()));
        }
    }

private:
    xcb_connection_t* connection_;
};

// Seconds from the start to the first mapped window; negative when none came.
double TimeToWindow(const Program& program, MapWatch& watch) {
    watch.Forget();
    const auto start = Clock::now();
    const pid_t child = orvane::test::SpawnChild(program.argv);
    const bool shown = child > 0 && watch.WaitForMappedWindow(start + kPatience);
    const double seconds = SecondsSince(start);
    if (child > 0) {
        kill(child, SIGTERM);
        orvane::test::FinishChild(child, kEndPatience);
    }
    return shown ? seconds : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    orvane::test::TempDir work;
    orvane::test::XvfbDisplay display;
    if (display.name().empty()) {
        std::fputs("startup_bench: Xvfb did not start\n", stderr);
        return 1;
    }
    // Each program in a session of its own: no stored key (LumioUI shows its
    // sign-in window), NorvikUI's lock and socket in a runtime folder of the
    // benchmark's.
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    std::filesystem::create_directories(work / "runtime");
    std::filesystem::permissions(work / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    setenv("NORVIK_HOME", ORVANE_NORVIK_HOME, 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string job = work / "job.ps";
    std::ofstream(job) << orvane::bench::PostScriptDocument(2);

    MapWatch watch(display.name());
    if (!watch.usable()) {
        std::fputs("startup_bench: the virtual display cannot be watched\n", stderr);
        return 1;
    }
    const std::vector<Program> programs = {
        {"minimal Qt dialog", {ORVANE_BENCH_DIR "/minimal_dialog"}},
        {"lumioui", {std::string(orvane::test::kInstallDir) + "/lumioui"}},
        {"norvikui",
         {std::string(orvane::test::kInstallDir) + "/norvikui", "-fromspooler", "-pages", "2", job,
          "Benchmark"}},
    };
    std::map<std::string, std::vector<double>> times;
    for (int round = 0; round < rounds; ++round) {
        // A different one goes first in every round.
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Program& program = programs[(i + static_cast<std::size_t>(round)) % programs.size()];
            const double seconds = TimeToWindow(program, watch);
            if (seconds < 0) {
                std::fprintf(stderr, "startup_bench: %s showed no window within 30 s\n",
                             program.name.c_str());
                return 1;
            }
            times[program.name].push_back(seconds);
        }
    }
    const double baseline = orvane::bench::Median(times["minimal Qt dialog"]);
    std::printf("start-up to the first window, median of %d rounds:", rounds);
    for (const auto& program : programs) {
        std::printf(" %s %.0f ms;", program.name.c_str(), orvane::bench::Median(times[program.name]) * 1000);
    }
    std::printf("\n");
    for (const std::string name : {"lumioui", "norvikui"}) {
        orvane::bench::ReportRatio("start-up: " + name + " / minimal Qt dialog",
                                   orvane::bench::Median(times[name]) / baseline, orvane::bench::Goal::AtMost,
                                   kRatioGoal);
    }
    return 0;
}
