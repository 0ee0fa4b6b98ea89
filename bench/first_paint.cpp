/*
 * Times the first drawing into new top-level windows from X events, and prepares the desktop the
 * timed programs run in. A benchmark can replace itself with a copy on a private session bus,
 * using an environment mark to tell the second run from the first. DesktopSession then starts the
 * service, sets the environment, signs in and connects the watch, stopping at the first problem.
 * For each measurement Forget clears old events, and WaitForFirstPaint passes new ones to Handle,
 * which requests drawing reports for windows as they appear.
 */
#include "bench/first_paint.h"

#include "platform/process_runner.h"
#include "tests/support/build_paths.h"

#include <xcb/damage.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace orvane::bench {

namespace {

// The top bit marks an event another client sent with SendEvent. Masking it leaves the type, so
// 0x9c and 0x1c both give 0x1c.
constexpr std::uint8_t kEventTypeMask = 0x7f;
constexpr auto kSignInLimit = std::chrono::seconds(60);
constexpr const char* kKey = "demo-key-0001";
// Where the settings store keeps a key that found no keyring.
constexpr const char* kPlainKeyFile = "/Fax/Settings/USERNAME";
// The credential tests' way of giving a program a session bus of its own.
const std::string kPrivateSessionScript =
    std::string(orvane::test::kSourceDir) + "/tests/settings/run_in_private_session.sh";

} // namespace

// Each early return leaves usable_ false, so callers must check usable() before waiting.
PaintWatch::PaintWatch(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (!damage || !damage->present) {
        return;
    }
    // The server assigns extension event codes at run time, so the code to compare with is its
    // base plus the extension's offset.
    damageNotify_ = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    // DAMAGE requires the version exchange before its other requests. Only the reply's arrival
    // matters here, and xcb leaves freeing it to the caller.
    std::free(xcb_damage_query_version_reply(
        connection_,
        xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    usable_ = true;
}

PaintWatch::~PaintWatch() {
    xcb_disconnect(connection_);
}

void PaintWatch::Forget() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::free(event);
    }
    mapped_.reset();
}

std::optional<Clock::time_point> PaintWatch::WaitForFirstPaint(Clock::time_point deadline) {
    for (;;) {
        // Drain xcb's own queue before polling: events it has already read no longer make the
        // socket readable, and poll would sleep past them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const bool painted = Handle(*event);
            std::free(event);
            if (painted) {
                return Clock::now();
            }
        }
        // Truncated to whole milliseconds: 1.5 ms left polls for 1 ms, and under 1 ms counts as
        // expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection_)) {
            return std::nullopt;
        }
        pollfd waiting{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&waiting, 1, static_cast<int>(left.count()));
    }
}

// Watches new windows; true at the first report of drawing.
bool PaintWatch::Handle(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & kEventTypeMask;
    if (type == XCB_CREATE_NOTIFY) {
        const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
        if (created.parent == root_) {
            // An input-only window cannot be watched; the server's refusal
            // arrives as an error and is passed over.
            xcb_damage_create(connection_, xcb_generate_id(connection_), created.window,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            // Requests are buffered, so without this flush the window could be drawn into before
            // the server starts watching it.
            xcb_flush(connection_);
        }
    } else if (type == XCB_MAP_NOTIFY && !mapped_) {
        // Only the first map since Forget() is kept; later windows do not move it.
        mapped_ = Clock::now();
    }
    return type == damageNotify_;
}

bool InPrivateSession(const char* mark) {
    return std::getenv(mark) != nullptr;
}

// The mark is set before execv so that the replacement process inherits it. With arguments "5
// --smoke" the script receives the program path, then 5 and --smoke; argv[0] is dropped because
// `program` replaces it.
void RestartInPrivateSession(const char* mark, const std::string& program, int argc, char** argv) {
    setenv(mark, "1", 1);
    std::vector<char*> command = {const_cast<char*>(kPrivateSessionScript.c_str()),
                                  const_cast<char*>(program.c_str())};
    command.insert(command.end(), argv + 1, argv + argc);
    command.push_back(nullptr);
    execv(command[0], command.data());
    std::perror("cannot start a private session bus");
}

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
    // A zero exit code does not prove the keyring was used, so the fallback file must be absent
    // too. This works only if configHome is the XDG_CONFIG_HOME lumioui ran with.
    if (std::filesystem::exists(configHome + kPlainKeyFile)) {
        return "the key went to a plain file, not to the keyring";
    }
    return "";
}

// The environment is set before the sign-in because lumioui inherits it. After an early return
// watch_ is still null, so check problem() before calling watch().
DesktopSession::DesktopSession(const std::string& configHome, const std::string& norvikHome) {
    if (!keyring_.failure().empty()) {
        problem_ = "no keyring: " + keyring_.failure();
        return;
    }
    if (display_.name().empty()) {
        problem_ = "Xvfb did not start";
        return;
    }
    service_ = std::make_unique<test::FaxServiceProcess>();
    base_ = std::make_unique<test::ScopedApiBase>(service_->baseUrl());
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"DISPLAY", display_.name()},
                                                          {"QT_QPA_PLATFORM", "xcb"},
                                                          {"XDG_CONFIG_HOME", configHome},
                                                          {"NORVIK_HOME", norvikHome}}) {
        settings_.push_back(std::make_unique<test::ScopedEnv>(name, value));
    }
    if (problem_ = StoreKeyInKeyring(configHome); !problem_.empty()) {
        return;
    }
    watch_ = std::make_unique<PaintWatch>(display_.name());
    if (!watch_->usable()) {
        problem_ = "the virtual display cannot be watched (DAMAGE)";
    }
}

} // namespace orvane::bench
