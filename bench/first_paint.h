#pragma once

#include "bench/bench_support.h"
#include "tests/settings/keyring_session.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the benchmarks that time a program to its first paint share: the
// watch on the virtual display, and a desktop session of their own (a
// private session bus and a keyring holding LumioUI's key).
namespace orvane::bench {

// The X server's reports of drawing into any top-level window created after
// Forget(): each new window is watched (DAMAGE) from its creation, before
// it can be mapped or drawn into.
class PaintWatch {
public:
    explicit PaintWatch(const std::string& display);
    ~PaintWatch();
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    bool usable() const { return usable_; }

    // Drops the reports about earlier programs.
    void Forget();

    // When a window was first drawn into, before `deadline`; nullopt when none was.
    std::optional<Clock::time_point> WaitForFirstPaint(Clock::time_point deadline);

    // When the first window was mapped, for telling how long its first paint took after it.
    std::optional<Clock::time_point> mapped() const { return mapped_; }

private:
    bool Handle(const xcb_generic_event_t& event);

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::uint8_t damageNotify_ = 0;
    bool usable_ = false;
    std::optional<Clock::time_point> mapped_;
};

// Whether this run of a benchmark has its own session bus already: the
// environment holds `mark`.
bool InPrivateSession(const char* mark);

// Runs the benchmark `program` (its path) again with this run's arguments
// on a session bus of its own, marked with `mark`; returns only when that
// cannot be done.
void RestartInPrivateSession(const char* mark, const std::string& program, int argc, char** argv);

// Signs lumioui in as an installer would (/KEY=), so that its key is in the
// session's keyring; "" when it is there, otherwise why not.
std::string StoreKeyInKeyring(const std::string& configHome);

// A desktop of a benchmark's own: an unlocked keyring on the private session
// bus, a virtual display watched for paints, the stand-in service, and
// lumioui's key in the keyring; while it lives the environment points the
// programs at them, their settings in `configHome` and NorvikUI's files in
// `norvikHome`.
class DesktopSession {
public:
    DesktopSession(const std::string& configHome, const std::string& norvikHome);

    // "" once it is ready, otherwise what is missing.
    const std::string& problem() const { return problem_; }
    PaintWatch& watch() { return *watch_; }

private:
    test::PrivateKeyring keyring_;
    test::XvfbDisplay display_;
    std::unique_ptr<test::FaxServiceProcess> service_;
    std::unique_ptr<test::ScopedApiBase> base_;
    std::vector<std::unique_ptr<test::ScopedEnv>> settings_;
    std::unique_ptr<PaintWatch> watch_;
    std::string problem_;
};

} // namespace orvane::bench
