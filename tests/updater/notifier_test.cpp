// Tidewatch's notice: its slide from each taskbar edge, and the window on
// the offscreen platform with the real skin.

#include "platform/message_service.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"
#include "updater/dialogs/taskbar_notifier.h"
#include "updater/dialogs/tidewatch_dlg.h"
#include "updater/network_state.h"
#include "updater/notifier_motion.h"

#include "controls/control_table.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace orvane {
namespace {

// Size of the skin the motion tests slide, on a 1920 by 1080 screen. The coordinates in the table
// below are worked out from these numbers by hand, for example 1920 - 192 = 1728 and 1040 - 127 =
// 913, so changing one here means redoing the table.
constexpr int kSkinWidth = 192;
constexpr int kSkinHeight = 127;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// One taskbar position with the slide it must give. The work area is left, top, right, bottom, not
// a width and height: {60, 0, 1920, 1080} leaves a 60 pixel strip free on the left.
struct EdgeCase {
    const char* taskbar;
    ScreenRect workArea;
    TaskbarEdge edge;
    // Whole steps of 2 pixels across the skin's size along the slide: 127 / 2 = 63 vertically, 192
    // / 2 = 96 horizontally.
    int steps;
    // The slide's total time shared among the steps and rounded down: 500 / 63 gives 7 and 500 /
    // 96 gives 5. Hiding does the same with 3000, giving 47 and 31.
    std::uint32_t showStepMs;
    std::uint32_t hideStepMs;
    // The start lies just outside the work area, so it can be negative: 60 - 192 = -132 for a left
    // taskbar, 40 - 127 = -87 for a top one.
    ScreenPoint start;
    ScreenPoint shown;
};

TEST(NotifierMotion, EachTaskbarEdgeHasItsSlide) {
    // The last row has a work area as large as the screen, so no edge stands out, and Bottom is
    // the expected fallback.
    const EdgeCase cases[] = {
        {"bottom", {0, 0, 1920, 1040}, TaskbarEdge::Bottom, 63, 7, 47, {1728, 1040}, {1728, 913}},
        {"right", {0, 0, 1860, 1080}, TaskbarEdge::Right, 96, 5, 31, {1860, 953}, {1668, 953}},
        {"left", {60, 0, 1920, 1080}, TaskbarEdge::Left, 96, 5, 31, {-132, 953}, {60, 953}},
        {"top", {0, 40, 1920, 1080}, TaskbarEdge::Top, 63, 7, 47, {1728, -87}, {1728, 40}},
        {"none", {0, 0, 1920, 1080}, TaskbarEdge::Bottom, 63, 7, 47, {1728, 1080}, {1728, 953}},
    };
    for (const auto& c : cases) {
        const TaskbarEdge edge = FindTaskbarEdge(c.workArea, kScreenWidth, kScreenHeight);
        EXPECT_EQ(edge, c.edge) << c.taskbar;
        const auto plan = PlanSlide(edge, c.workArea, kSkinWidth, kSkinHeight, 2, 500, 3000);
        // The plan is dereferenced from here on, so an empty one has to end the test.
        ASSERT_TRUE(plan) << c.taskbar;
        EXPECT_EQ(plan->steps, c.steps) << c.taskbar;
        EXPECT_EQ(plan->showStepMs, c.showStepMs) << c.taskbar;
        EXPECT_EQ(plan->hideStepMs, c.hideStepMs) << c.taskbar;
        EXPECT_EQ(plan->start, c.start) << c.taskbar;
        EXPECT_EQ(plan->shown, c.shown) << c.taskbar;

        // In step by step to exactly the shown place, then out to the start.
        ScreenPoint at = plan->start;
        int ticks = 0;
        // StepIn moves the point and returns true for each move, then false once there is nothing
        // left to do. The cap of 1000 turns a slide that never ends into a failed count instead of
        // a hang.
        while (StepIn(*plan, at) && ticks < 1000) {
            ++ticks;
        }
        EXPECT_EQ(at, c.shown) << c.taskbar;
        // 127 pixels in steps of 2: 63 whole steps and a last one of 1 pixel.
        EXPECT_EQ(ticks, c.steps + (c.steps == 63 ? 1 : 0)) << c.taskbar;
        // The count goes on from the slide in, so the cap of 2000 covers both directions. Only the
        // end point is checked on the way out.
        while (StepOut(*plan, at) && ticks < 2000) {
            ++ticks;
        }
        EXPECT_EQ(at, c.start) << c.taskbar;
    }
}

TEST(NotifierMotion, WithoutASkinNothingSlides) {
    const ScreenRect work{0, 0, 1920, 1040};
    // Three ways to end up without a single step: a skin with no size, a skin 1 pixel wide moved
    // by 2 (1 / 2 = 0 whole steps), and a step of 0 pixels.
    EXPECT_FALSE(PlanSlide(TaskbarEdge::Bottom, work, 0, 0, 2, 500, 3000));
    EXPECT_FALSE(PlanSlide(TaskbarEdge::Right, work, 1, 127, 2, 500, 3000));
    EXPECT_FALSE(PlanSlide(TaskbarEdge::Bottom, work, 192, 127, 0, 500, 3000));
}

// Records the events a click posts.
class ParentWindow : public QObject {
public:
    int downloads = 0;
    // Counts the download request and reports it as handled. Other events must still reach
    // QObject, which does its own work in event().
    bool event(QEvent* event) override {
        if (event->type() == WM_START_DOWNLOAD) {
            ++downloads;
            return true;
        }
        return QObject::event(event);
    }
};

// Polls the state while qWait runs the event loop, without which the notice's timers could not
// fire. It returns at once if the state already holds, and false after 20 seconds. A state that
// comes and goes between two polls can be missed.
bool WaitForState(const CTaskbarNotifier& notifier, NotifierState state) {
    QElapsedTimer clock;
    clock.start();
    while (notifier.State() != state && clock.elapsed() < 20000) {
        QTest::qWait(10);
    }
    return notifier.State() == state;
}

class NotifierWindowTest : public ::testing::Test {
protected:
    NotifierWindowTest() {
        notifier.SetParentWindow(&parent);
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(notifier.SetSkin(129));
    }
    // Declared before the notifier, so it is destroyed after it and the pointer given to
    // SetParentWindow stays valid for the notifier's whole life.
    ParentWindow parent;
    CTaskbarNotifier notifier;
};

TEST_F(NotifierWindowTest, ItSlidesInAtTheTaskbarsEdgeAndStaysUntilClicked) {
    EXPECT_EQ(notifier.SkinSize(), QSize(192, 127));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    notifier.Show();
    EXPECT_TRUE(notifier.isVisible());
    ASSERT_TRUE(WaitForState(notifier, NotifierState::Waiting)) << "the slide did not end within 20 s";
    // Uses x + width because QRect::right() is one pixel less. The bottom right corner is the
    // resting place only for a taskbar at the bottom or right, or for none.
    const QPoint shown(work.x() + work.width() - 192, work.y() + work.height() - 127);
    EXPECT_EQ(notifier.pos(), shown);
    QTest::qWait(200);
    EXPECT_EQ(notifier.State(), NotifierState::Waiting) << "it stays until clicked";
    // Showing again while shown changes nothing.
    notifier.Show();
    EXPECT_EQ(notifier.pos(), shown);
}

TEST_F(NotifierWindowTest, TheCloseBoxOnlyDismissesAnywhereElseAlsoDownloads) {
    struct Case {
        const char* where;
        QPoint point;
        int downloads;
        NotifierState after;
    };
    const Case cases[] = {
        {"close box", {175, 10}, 0, NotifierState::Hidden},
        {"close box's top-left corner", {169, 4}, 0, NotifierState::Hidden},
        {"just right of the close box", {190, 10}, 1, NotifierState::Waiting},
        {"just below the close box", {175, 20}, 1, NotifierState::Waiting},
        {"the message", {96, 80}, 1, NotifierState::Waiting},
    };
    // Where a click lands is all this test asks: the slides may be quick.
    notifier.SetSlideTimes(100, 200);
    // The rows share one notifier, so each must leave it hidden before the next Show, and the
    // download count starts again from zero.
    for (const auto& c : cases) {
        parent.downloads = 0;
        notifier.Show();
        ASSERT_TRUE(WaitForState(notifier, NotifierState::Waiting)) << c.where;
        QTest::mouseClick(&notifier, Qt::LeftButton, {}, c.point);
        // The click only posts its request to the parent; it is delivered here, before the count
        // is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(parent.downloads, c.downloads) << c.where;
        if (c.after == NotifierState::Hidden) {
            EXPECT_TRUE(WaitForState(notifier, NotifierState::Hidden))
                << c.where << ": not hidden within 20 s";
            EXPECT_FALSE(notifier.isVisible()) << c.where;
        } else {
            EXPECT_EQ(notifier.State(), c.after) << c.where << ": the notice waits for the download";
            // A click that starts a download leaves the notice up, so the test has to send it away
            // itself.
            notifier.Dismiss();
            ASSERT_TRUE(WaitForState(notifier, NotifierState::Hidden)) << c.where;
        }
    }
}

TEST_F(NotifierWindowTest, ShowingWhileItSlidesOutPutsItBack) {
    notifier.Show();
    ASSERT_TRUE(WaitForState(notifier, NotifierState::Waiting));
    const QPoint shown = notifier.pos();
    notifier.Dismiss();
    ASSERT_TRUE(WaitForState(notifier, NotifierState::Disappearing));
    notifier.Show();
    // No events run between Show and these checks, so Show itself must restore place and state,
    // not a later timer tick.
    EXPECT_EQ(notifier.pos(), shown);
    EXPECT_EQ(notifier.State(), NotifierState::Waiting);
}

TEST_F(NotifierWindowTest, HoverAndWorkChangeOnlyTheLook) {
    notifier.Show();
    ASSERT_TRUE(WaitForState(notifier, NotifierState::Waiting));
    const QImage plain = notifier.grab().toImage();
    // Enter and leave are sent by hand. sendEvent delivers them before it returns, so Hovered can
    // be read straight away.
    QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
    QCoreApplication::sendEvent(&notifier, &enter);
    EXPECT_TRUE(notifier.Hovered());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&notifier, &leave);
    EXPECT_FALSE(notifier.Hovered());
    EXPECT_EQ(notifier.cursor().shape(), Qt::PointingHandCursor);

    notifier.ShowWork("Downloading the update... 50%", 0.5);
    const QImage working = notifier.grab().toImage();
    EXPECT_NE(working, plain) << "the download's progress shows on the notice";
    // While it works, clicks change nothing.
    parent.downloads = 0;
    QTest::mouseClick(&notifier, Qt::LeftButton, {}, QPoint(96, 80));
    // Gives a wrongly posted request the chance to arrive; without this the count would be zero
    // whatever the click did.
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.downloads, 0);
    notifier.EndWork();
    // Compared pixel by pixel with the picture taken before the hover, so both the leave event and
    // EndWork must have restored the look.
    EXPECT_EQ(notifier.grab().toImage(), plain);
}

// The skin is one picture; a screen reader hears each of its parts by name,
// and the download's progress as a value.
TEST_F(NotifierWindowTest, EachPartHasANameForScreenReaders) {
    struct SpokenCase {
        int id;
        QAccessible::Role role;
        const char* name;
    };
    const SpokenCase cases[] = {
        {CTaskbarNotifier::kNoticeTextId, QAccessible::StaticText,
         "Update available. A new version of the Orvane print driver is available. Click here to install "
         "it."},
        {CTaskbarNotifier::kDownloadButtonId, QAccessible::Button, "Install the update"},
        {CTaskbarNotifier::kCloseButtonId, QAccessible::Button, "Close"},
        {CTaskbarNotifier::kProgressBarId, QAccessible::ProgressBar, "Download progress"},
    };
    notifier.Show();
    ASSERT_TRUE(WaitForState(notifier, NotifierState::Waiting));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spoken = test::SpokenAs(&notifier, c.id);
        ASSERT_TRUE(spoken.has_value());
        EXPECT_EQ(spoken->name, c.name);
        EXPECT_EQ(spoken->role, c.role);
    }
    QWidget* bar = FindControlWidget(&notifier, CTaskbarNotifier::kProgressBarId);
    EXPECT_FALSE(bar->isVisible()) << "no progress before a download";
    notifier.ShowWork("Downloading the update... 40%", 0.4);
    EXPECT_TRUE(bar->isVisible());
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(spoken->valueInterface(), nullptr);
    // The fraction 0.4 passed to ShowWork is spoken as 40, while its text becomes the bar's
    // description and leaves the name alone.
    EXPECT_EQ(spoken->valueInterface()->currentValue().toInt(), 40);
    EXPECT_EQ(spoken->text(QAccessible::Description).toStdString(), "Downloading the update... 40%");
    notifier.EndWork();
    EXPECT_FALSE(bar->isVisible());
}

// An update that was downloaded but refused: the notice stays, with the
// reason in words, instead of sliding away as if nothing had happened.
TEST(TidewatchNoticeTest, AnUpdateThatWasRefusedIsToldOnTheNotice) {
    ORVANE_REQUIRE(IsMachineConnected(),
                   "the updater asks nothing on a machine without a network interface up");
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::string fixtures = dir / "fixtures";
    fs::copy(orvane::test::kServiceFixtures, fixtures, fs::copy_options::recursive);
    // Swaps the installer in the temporary copy, so the shared fixtures stay untouched. Without
    // overwrite_existing, copy_file fails if the target is already there.
    fs::copy_file(orvane::test::kUnsignedTestInstaller, fixtures + "/downloads/print-driver/wl-rdpupdate.exe",
                  fs::copy_options::overwrite_existing);
    const std::string runtime = dir / "runtime";
    fs::create_directory(runtime);
    // Replaces the permissions with owner-only access (0700), which the XDG rules demand of a
    // runtime folder.
    fs::permissions(runtime, fs::perms::owner_all);
    test::FaxServiceProcess service({.fixtures = fixtures});
    test::ScopedApiBase api(service.baseUrl());
    test::ScopedEnv download("ORVANE_DOWNLOAD_BASE", service.baseUrl() + "/Veltro-storage/downloads/");
    test::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime);
    test::ScopedEnv mark("ORVANE_TEST_INSTALLER_MARK", dir / "mark");
    ScopedMessageRecorder messages;

    // Declared last, so the dialog is destroyed first, while the service and the environment set
    // up above still exist.
    CTidewatchDlg dialog;
    dialog.OnStartDownload();
    auto* notifier = dialog.findChild<CTaskbarNotifier*>();
    ASSERT_NE(notifier, nullptr);
    EXPECT_TRUE(WaitForState(*notifier, NotifierState::Waiting)) << "the notice did not stay";
    QAccessibleInterface* spoken =
        QAccessible::queryAccessibleInterface(FindControlWidget(notifier, CTaskbarNotifier::kNoticeTextId));
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Description).toStdString(),
              "The update could not be checked; it was not started.");
    // The mark's path was handed over in ORVANE_TEST_INSTALLER_MARK; a file there would show that
    // the installer had been started.
    EXPECT_FALSE(fs::exists(dir / "mark")) << "the refused installer ran";
}

} // namespace
} // namespace orvane
