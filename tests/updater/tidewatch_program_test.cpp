// The real tidewatch on a virtual X display of the test's own, asking the
// substitute service for the current print-driver version.

#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/notification_session.h"
#include "tests/support/required_condition.h"
#include "tests/support/sway_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = std::string(orvane::test::kInstallDir) + "/tidewatch";
constexpr int kSkinWidth = 192;
constexpr int kSkinHeight = 127;
// Where the service's fixtures hold the installer it offers.
constexpr const char* kInstallerInFixtures = "downloads/print-driver/wl-rdpupdate.exe";

// The service's fixtures with the print-driver version of our choosing.
std::string FixturesOffering(const test::TempDir& dir, const std::string& version) {
    const std::string fixtures = dir / "fixtures";
    fs::copy(orvane::test::kServiceFixtures, fixtures, fs::copy_options::recursive);
    test::WriteFileBytes(fixtures + "/server.json", "{\"printDriverVersion\": {\"value\": \"" + version +
                                                        "\", \"updatedAt\": \"x\"}}\n");
    return fixtures;
}

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class TidewatchProgramTest : public ::testing::Test {
protected:
    // `installer`: a file the service offers instead of its own installer.
    // `session`: the settings that put Tidewatch in a desktop session; none
    // for the test's own X display.
    void StartTidewatch(const std::string& version, const std::string& installer = "",
                        const std::vector<std::pair<std::string, std::string>>& session = {}) {
        const std::string fixtures = FixturesOffering(dir, version);
        if (!installer.empty()) {
            test::WriteFileBytes(fixtures + "/" + kInstallerInFixtures, test::ReadFileBytes(installer));
        }
        service = std::make_unique<test::FaxServiceProcess>(
            test::FaxServiceOptions{.extraArguments = {"--request-log", requests}, .fixtures = fixtures});
        if (session.empty()) {
            ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
            env.push_back(std::make_unique<test::ScopedEnv>("DISPLAY", display.name()));
            env.push_back(std::make_unique<test::ScopedEnv>("QT_QPA_PLATFORM", "xcb"));
        }
        for (const auto& [name, value] : session) {
            env.push_back(std::make_unique<test::ScopedEnv>(name, value));
        }
        env.push_back(std::make_unique<test::ScopedEnv>("ORVANE_API_BASE", service->baseUrl()));
        env.push_back(std::make_unique<test::ScopedEnv>("ORVANE_CA_FILE", test::DevCaFile()));
        env.push_back(std::make_unique<test::ScopedEnv>("ORVANE_DOWNLOAD_BASE",
                                                        service->baseUrl() + "/Veltro-storage/downloads/"));
        env.push_back(std::make_unique<test::ScopedEnv>("ORVANE_TEST_INSTALLER_MARK", mark));
        env.push_back(std::make_unique<test::ScopedEnv>("TMPDIR", dir.path()));
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        env.push_back(std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", runtime));
        started = std::chrono::steady_clock::now();
        pid = test::SpawnChild({kProgram});
        ASSERT_GT(pid, 0);
    }

    ~TidewatchProgramTest() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            test::FinishChild(pid, 30s);
        }
    }

    test::TempDir dir;
    std::string requests = dir / "requests.log";
    std::string mark = dir / "installer ran";
    std::string runtime = dir / "runtime";
    test::XvfbDisplay display;
    std::unique_ptr<test::FaxServiceProcess> service;
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    std::chrono::steady_clock::time_point started;
    pid_t pid = -1;
};

TEST_F(TidewatchProgramTest, ANewerVersionSlidesTheNoticeInAfterAboutThreeSeconds) {
    // The version of the installer that the service offers.
    StartTidewatch("1.0.12");
    ASSERT_FALSE(HasFatalFailure());
    std::vector<test::XvfbDisplay::Window> windows;
    const auto deadline = started + 30s;
    const test::XvfbDisplay::Window* shown = nullptr;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        windows = display.VisibleWindows("tidewatch");
        for (const auto& window : windows) {
            if (window.y == test::XvfbDisplay::kHeight - kSkinHeight) {
                shown = &window;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(shown, nullptr) << "the notice was not fully shown within 30 s";
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2500ms) << "the check waits three seconds";
    EXPECT_EQ(shown->x, test::XvfbDisplay::kWidth - kSkinWidth);
    EXPECT_EQ(shown->width, kSkinWidth);
    EXPECT_EQ(shown->height, kSkinHeight);
    EXPECT_EQ(windows.size(), 1u) << "the window itself is never on the screen";
    EXPECT_EQ(Lines(test::ReadFileBytes(requests)), 1u) << "one check per run";

    // A click on the message: the signed installer is downloaded and started,
    // and Tidewatch ends with 0 to let it work.
    display.Click(*shown, 96, 80);
    EXPECT_EQ(test::FinishChild(pid, 60s), 0) << "tidewatch did not end within 60 s of the click";
    pid = -1;
    EXPECT_EQ(test::ReadFileBytes(mark), "started as " + runtime + "/tideupdate.exe\n")
        << "the installer did not run";
    // It ran from its sealed copy: the download is gone.
    EXPECT_FALSE(fs::exists(runtime + "/tideupdate.exe")) << test::ReadFileBytes(requests);
}

// An installer that passes its check but cannot be started (a script whose
// interpreter is missing): the user is told in a message and on the notice,
// and Tidewatch, when it ends, ends as a failure, never with 0.
TEST_F(TidewatchProgramTest, AnUpdateThatCouldNotStartEndsTidewatchAsAFailure) {
    const std::string script = dir / "installer script";
    test::WriteFileBytes(script, "#!/nonexistent/interpreter\nexit 0\n");
    const ProcessOutcome signedScript =
        RunProcessAndWait({orvane::test::kSignTool, "--key", test::DevKeyFile("publisher"), "--cert",
                           test::DevCertFile("publisher"), "--product", "orvane-print-driver", "--version",
                           "1.0.12.0", script});
    ASSERT_EQ(signedScript.exitCode, 0) << "the script could not be signed";
    StartTidewatch("1.0.12", script);
    ASSERT_FALSE(HasFatalFailure());
    const auto noticeDeadline = started + 30s;
    std::vector<test::XvfbDisplay::Window> windows;
    while (windows.empty() && std::chrono::steady_clock::now() < noticeDeadline) {
        windows = display.VisibleWindows("tidewatch");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(windows.size(), 1u) << "the notice was not shown within 30 s";
    // Clicked once it has slid in fully.
    std::this_thread::sleep_for(1s);
    const test::XvfbDisplay::Window notice = display.VisibleWindows("tidewatch").at(0);
    display.Click(notice, 96, 80);

    // The message: a second window of Tidewatch's, answered with Return.
    const auto messageDeadline = std::chrono::steady_clock::now() + 60s;
    std::optional<test::XvfbDisplay::Window> message;
    while (!message && std::chrono::steady_clock::now() < messageDeadline) {
        for (const auto& window : display.VisibleWindows("tidewatch")) {
            if (window.width != kSkinWidth || window.height != kSkinHeight) {
                message = window;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(message) << "no message within 60 s of the click";
    const ProcessOutcome answered =
        RunProcessAndWait({"/usr/bin/xdotool", "windowfocus", "--sync", message->id, "key", "Return"},
                          {StreamMode::Null, StreamMode::Null, StreamMode::CaptureApart, {}, 10s});
    EXPECT_EQ(answered.exitCode, 0) << answered.capturedError;

    EXPECT_FALSE(test::WaitForChild(pid, 2s)) << "tidewatch ended; it stays with the reason on its notice";
    kill(pid, SIGTERM);
    EXPECT_EQ(test::FinishChild(pid, 30s), 4) << "tidewatch did not end with the failure of its update";
    pid = -1;
    EXPECT_FALSE(fs::exists(mark)) << "the installer ran: " << test::ReadFileBytes(mark);
}

TEST_F(TidewatchProgramTest, TheSameVersionShowsNothingAndTidewatchKeepsRunning) {
    StartTidewatch(TIDEWATCH_TEST_VERSION);
    ASSERT_FALSE(HasFatalFailure());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Lines(test::ReadFileBytes(requests)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(Lines(test::ReadFileBytes(requests)), 1u) << "no check within 30 s";
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(display.VisibleWindows("tidewatch").empty());
    EXPECT_FALSE(test::WaitForChild(pid, 0ms)) << "tidewatch stays running, invisibly";
    EXPECT_EQ(Lines(test::ReadFileBytes(requests)), 1u) << "no second check follows";
    kill(pid, SIGTERM);
    EXPECT_EQ(test::FinishChild(pid, 30s), 0);
    pid = -1;
}

// What dunstctl, the notification daemon's own client, answers on the
// session's bus.
std::string Dunstctl(const std::string& bus, const std::vector<std::string>& arguments) {
    ProcessOptions options;
    options.input = StreamMode::Null;
    options.output = StreamMode::Capture;
    options.error = StreamMode::Null;
    options.environmentChanges = {"DBUS_SESSION_BUS_ADDRESS=" + bus};
    options.timeLimit = 20s;
    std::vector<std::string> argv = {"/usr/bin/dunstctl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcessAndWait(argv, options).captured;
}

// In a native Wayland session a window can neither place itself at the
// screen's edge nor keep from taking the keyboard: the update is offered as
// a desktop notification, no window of Tidewatch's ever appears (the
// program the user types in keeps the keyboard), and the notification's
// action starts the installer.
TEST_F(TidewatchProgramTest, OnWaylandTheUpdateIsANotificationWhoseActionInstalls) {
    test::NotificationSession notifications;
    ORVANE_REQUIRE(notifications.problem().empty(), notifications.problem());
    test::SwaySession sway;
    ORVANE_REQUIRE(sway.problem().empty(), sway.problem());
    StartTidewatch("1.0.12", "",
                   {{"WAYLAND_DISPLAY", sway.waylandDisplay()},
                    {"QT_QPA_PLATFORM", "wayland"},
                    {"DBUS_SESSION_BUS_ADDRESS", notifications.busAddress()}});
    ASSERT_FALSE(HasFatalFailure());
    const std::string bus = notifications.busAddress();
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return Dunstctl(bus, {"count", "displayed"}) == "1\n";
        },
        30s))
        << "no offer was shown within 30 s";
    for (const test::SwayWindow& window : sway.Windows()) {
        EXPECT_NE(window.pid, pid) << "a window of Tidewatch's appeared: " << window.name;
    }
    EXPECT_FALSE(fs::exists(mark)) << "the installer started before the user chose it";

    // The user chooses the offer.
    Dunstctl(bus, {"action", "0"});
    ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(mark); }, 60s))
        << "the installer did not start within 60 s of the choice";
    EXPECT_EQ(test::FinishChild(pid, 30s), 0) << "Tidewatch ends with 0 once the installer runs";
    pid = -1;
    const auto shown = notifications.WaitForNotifications(1, 10s);
    ASSERT_EQ(shown.size(), 1u) << "the offer and what became of it are one notification";
    EXPECT_EQ(shown[0].summary, "Orvane print driver update");
}

// Through sway's XWayland a window is floated in the middle of the screen
// and given the keyboard: the notice is a popup the compositor neither
// places nor focuses, in the screen's bottom right corner, and the program
// the user types in keeps the keyboard.
TEST_F(TidewatchProgramTest, ThroughXWaylandTheNoticeSitsInTheCornerAndNeverTakesTheKeyboard) {
    test::SwaySession sway;
    ORVANE_REQUIRE(sway.problem().empty(), sway.problem());
    const std::string xDisplay = sway.xDisplay();
    ASSERT_FALSE(xDisplay.empty()) << "sway's XWayland has no display";
    // The program the user types in: a window of the session's, focused.
    const std::string job = dir / "letter.ps";
    test::WriteFileBytes(job, "%!PS\nshowpage\n");
    pid_t editor = -1;
    {
        test::ScopedEnv wayland("WAYLAND_DISPLAY", sway.waylandDisplay());
        test::ScopedEnv platform("QT_QPA_PLATFORM", "wayland");
        test::ScopedEnv home("NORVIK_HOME", dir / "norvik/");
        editor = test::SpawnChild({std::string(orvane::test::kInstallDir) + "/norvikui", "-fromspooler",
                                   "-pages", "1", job, "Letter"});
    }
    ASSERT_GT(editor, 0);
    const auto editorFocused = [&] {
        for (const test::SwayWindow& window : sway.Windows()) {
            if (window.pid == editor) {
                return window.focused;
            }
        }
        return false;
    };
    const bool focused = test::WaitUntil(editorFocused, 30s);
    if (focused) {
        StartTidewatch("1.0.12", "", {{"DISPLAY", xDisplay}, {"QT_QPA_PLATFORM", "xcb"}});
        // Shown and done sliding: the same place twice, a moment apart.
        std::vector<test::XvfbDisplay::Window> shown;
        const bool settled = test::WaitUntil(
            [&] {
                const auto before = test::XvfbDisplay::VisibleWindowsOn(xDisplay, "tidewatch");
                std::this_thread::sleep_for(300ms);
                shown = test::XvfbDisplay::VisibleWindowsOn(xDisplay, "tidewatch");
                return shown.size() == 1 && before.size() == 1 && before[0].y == shown[0].y;
            },
            30s);
        EXPECT_TRUE(settled) << "the notice did not come to rest on " << xDisplay << " within 30 s ("
                             << shown.size() << " shown)";
        if (settled) {
            EXPECT_EQ(shown[0].x + shown[0].width, test::XvfbDisplay::kWidth) << "not at the right edge";
            EXPECT_EQ(shown[0].y + shown[0].height, test::XvfbDisplay::kHeight) << "not at the bottom edge";
        }
        EXPECT_TRUE(editorFocused()) << "the notice took the keyboard from the program the user types in";
    }
    kill(editor, SIGTERM);
    test::FinishChild(editor, 10s);
    std::string windows;
    for (const test::SwayWindow& window : sway.Windows()) {
        windows +=
            " " + window.name + "(" + std::to_string(window.pid) + (window.focused ? ", focused)" : ")");
    }
    ASSERT_TRUE(focused) << "the editor's window (" << editor
                         << ") never had the focus; the session's windows:" << windows;
}

// A build without a release publisher certificate trusts only the
// development publisher, and says so.
TEST(TidewatchVersionTest, ADevelopmentBuildSaysSo) {
    ProcessOptions options;
    options.output = StreamMode::Capture;
    options.timeLimit = 30s;
    const ProcessOutcome outcome = RunProcessAndWait({kProgram, "--version"}, options);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.captured, "Tidewatch " TIDEWATCH_TEST_VERSION " (development build)\n");
}

} // namespace
} // namespace orvane
