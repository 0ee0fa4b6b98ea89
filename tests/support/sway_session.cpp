/*
 * Starts a headless sway under an unprivileged account in a temporary folder and questions it
 * through swaymsg. The constructor prepares the folders, spawns sway and waits for its IPC socket,
 * whose path Ask() needs; Windows() and xDisplay() build on Ask(). Commands for the session go
 * through AsSessionUser(), which puts setpriv in front of them. When the start fails, problem_
 * holds the reason.
 */
#include "tests/support/sway_session.h"

#include "platform/process_runner.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSessionUser = "nobody";
constexpr const char* kSway = "/usr/bin/sway";
constexpr const char* kSwaymsg = "/usr/bin/swaymsg";
constexpr const char* kXhost = "/usr/bin/xhost";
constexpr const char* kConfig = "xwayland enable\noutput HEADLESS-1 resolution 1280x800\n";
constexpr const char* kIpcPrefix = "sway-ipc.";
constexpr auto kStartPatience = std::chrono::seconds(20);
constexpr auto kStopPatience = std::chrono::seconds(10);
constexpr auto kAskPatience = std::chrono::seconds(20);
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kReadableByAll = 0644;
constexpr mode_t kReachableByAll = 0755;

// Walks the tree depth first and records each node that has a numeric pid, a parent before its
// children. `floating` is handed down and never cleared, so everything below a floating node
// counts as floating too.
void CollectWindows(const nlohmann::json& node, bool floating, std::vector<SwayWindow>& windows) {
    if (node.contains("pid") && node["pid"].is_number()) {
        SwayWindow window;
        window.pid = node["pid"].get<pid_t>();
        // The X11 class is the fallback for a node whose app_id is missing or null; with neither,
        // the name stays empty.
        if (node.contains("app_id") && node["app_id"].is_string()) {
            window.name = node["app_id"].get<std::string>();
        } else if (node.contains("window_properties") && node["window_properties"].contains("class")) {
            window.name = node["window_properties"]["class"].get<std::string>();
        }
        window.focused = node.value("focused", false);
        window.urgent = node.value("urgent", false);
        window.floating = floating;
        windows.push_back(window);
    }
    for (const auto& child : node.value("nodes", nlohmann::json::array())) {
        CollectWindows(child, floating, windows);
    }
    for (const auto& child : node.value("floating_nodes", nlohmann::json::array())) {
        CollectWindows(child, true, windows);
    }
}

} // namespace

SwaySession::SwaySession() {
    const passwd* user = getpwnam(kSessionUser);
    if (!user) {
        problem_ = std::string("no user ") + kSessionUser;
        return;
    }
    // mkdtemp opens the folder to its owner alone, but the session user has to pass through it to
    // reach the folders and the configuration below.
    chmod(dir_.path().c_str(), kReachableByAll);
    runtime_ = dir_ / "runtime";
    const std::string home = dir_ / "home";
    const std::string config = dir_ / "sway.config";
    for (const std::string& folder : {runtime_, home}) {
        fs::create_directory(folder);
        chown(folder.c_str(), user->pw_uid, user->pw_gid);
        chmod(folder.c_str(), kPrivateFolder);
    }
    WriteFileBytes(config, kConfig);
    chmod(config.c_str(), kReadableByAll);
    // `env -i` drops the inherited environment, so sway sees just the variables listed here and
    // nothing of the desktop the tests run on.
    sway_ = SpawnChild(AsSessionUser({"/usr/bin/env", "-i", "HOME=" + home, "PATH=/usr/bin:/bin",
                                      "XDG_RUNTIME_DIR=" + runtime_, "WLR_BACKENDS=headless",
                                      "WLR_LIBINPUT_NO_DEVICES=1", kSway, "-c", config}));
    const bool ready = WaitUntil(
        [&] {
            std::error_code ignored;
            // The rest of the IPC socket's name is not known beforehand, so it is found by its
            // prefix. The Wayland socket must exist as well, because either may appear first; a
            // folder that cannot be read counts as not ready yet.
            for (const auto& entry : fs::directory_iterator(runtime_, ignored)) {
                if (entry.path().filename().string().starts_with(kIpcPrefix) &&
                    fs::exists(waylandDisplay())) {
                    socket_ = entry.path().string();
                    return true;
                }
            }
            return false;
        },
        kStartPatience);
    if (!ready) {
        problem_ = "sway did not start within 20 s";
        return;
    }
    // The test's own programs, run as root, reach the session's socket.
    chmod(runtime_.c_str(), kReachableByAll);
}

SwaySession::~SwaySession() {
    // sway_ is still -1 when the constructor returned before the spawn, and kill(-1) would signal
    // every process this one is allowed to signal.
    if (sway_ > 0) {
        kill(sway_, SIGTERM);
        FinishChild(sway_, kStopPatience);
    }
}

std::vector<std::string> SwaySession::AsSessionUser(const std::vector<std::string>& argv) const {
    const passwd* user = getpwnam(kSessionUser);
    // Changing the user and group ids alone would leave root's supplementary groups in place,
    // hence --clear-groups.
    std::vector<std::string> asUser = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid),
                                       "--regid=" + std::to_string(user->pw_gid), "--clear-groups"};
    asUser.insert(asUser.end(), argv.begin(), argv.end());
    return asUser;
}

SwayAnswer SwaySession::Ask(const std::vector<std::string>& arguments) const {
    if (socket_.empty()) {
        return {};
    }
    ProcessOptions options;
    options.input = StreamMode::Null;
    options.output = StreamMode::Capture;
    options.error = StreamMode::Null;
    options.timeLimit = kAskPatience;
    std::vector<std::string> argv = {kSwaymsg, "-s", socket_, "-r"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessOutcome outcome = RunProcessAndWait(AsSessionUser(argv), options);
    return {outcome.exitCode == 0, outcome.captured};
}

std::vector<SwayWindow> SwaySession::Windows() const {
    std::vector<SwayWindow> windows;
    const SwayAnswer tree = Ask({"-t", "get_tree"});
    // With exceptions turned off, text that is not JSON gives a discarded value, so a failed
    // question ends in an empty list instead of a throw.
    const nlohmann::json parsed = nlohmann::json::parse(tree.text, nullptr, false);
    if (tree.answered && !parsed.is_discarded()) {
        CollectWindows(parsed, false, windows);
    }
    return windows;
}

std::string SwaySession::xDisplay() const {
    const std::string marker = runtime_ + "/display";
    // The marker file keeps the answer, so sway is asked only while it does not exist.
    if (!fs::exists(marker)) {
        Ask({"exec", "echo $DISPLAY > " + marker});
        // The shell creates the file before echo writes to it, so existence alone is not enough:
        // the size must be above zero too.
        WaitUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, kStartPatience);
    }
    std::string display = fs::exists(marker) ? ReadFileBytes(marker) : "";
    // Cuts the newline that echo adds: ":1\n" becomes ":1".
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) {
        display.pop_back();
    }
    if (!display.empty()) {
        // XWayland takes the session user's programs only: the test's own,
        // run as root, are let in as the user's own would be.
        ProcessOptions options;
        options.input = StreamMode::Null;
        options.output = StreamMode::Null;
        options.error = StreamMode::Null;
        options.timeLimit = kAskPatience;
        RunProcessAndWait(AsSessionUser({"/usr/bin/env", "DISPLAY=" + display, kXhost, "+si:localuser:root"}),
                          options);
    }
    return display;
}

} // namespace orvane::test
