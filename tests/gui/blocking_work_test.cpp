/*
 * Checks that blocking work runs off the window's thread while the window stays alive, and what
 * becomes of input that arrives meanwhile. The fixture installs the Qt runner for each test, and
 * RunBlockingWork then returns to the test when the work is over. Timers started beforehand act on
 * the window during the work, and the work itself waits on atomic flags they set, so the tests
 * depend on events having happened and not on exact timing. Clicks are expected to be lost, typed
 * text to arrive later, and a second call to wait its turn.
 */
#include "cloudclient/dialogs/picture_box_ex.h"
#include "platform/blocking_work.h"
#include "platform/qt/qt_blocking_work.h"
#include "tests/gui/gui_test_support.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace orvane {
namespace {

using namespace orvane::test;
using namespace std::chrono_literals;

// How long a piece of work waits for what the test does meanwhile on the
// window's thread; far more than a loaded machine needs.
constexpr auto kMeanwhilePatience = 10s;

// Work that lasts until `done` holds (checked every few milliseconds), or
// until kMeanwhilePatience has passed; whether it held.
bool WorkUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kMeanwhilePatience;
    // The condition is looked at before the clock, so work whose condition already holds ends
    // without a sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class QtBlockingWorkTest : public ::testing::Test {
protected:
    void SetUp() override { InstallQtBlockingWorkRunner(); }
    // Takes the runner out again, so that it does not outlast the test that installed it.
    void TearDown() override { SetBlockingWorkRunner(nullptr); }
};

TEST_F(QtBlockingWorkTest, AnimationKeepsPlayingAndClicksAreDroppedWhileWorkRuns) {
    QWidget window;
    window.resize(200, 100);
    auto* picture = new CPictureBoxEx(&window);
    picture->setGeometry(10, 10, 24, 8);
    ASSERT_TRUE(picture->Load(kDotsGif));
    auto* button = new QPushButton(QStringLiteral("Send"), &window);
    button->setGeometry(10, 40, 80, 30);
    ASSERT_TRUE(ShowAndWait(&window));

    QSignalSpy frames(picture, &CPictureBoxEx::frameShown);
    QSignalSpy clicks(button, &QPushButton::clicked);
    // Counted apart from the spy because the work reads it from another thread, and a QSignalSpy
    // is not made for that.
    std::atomic<int> framesWhileWorking{0};
    QObject::connect(picture, &CPictureBoxEx::frameShown, [&] { ++framesWhileWorking; });
    std::atomic<bool> clickTried{false};
    // Fires during RunBlockingWork, which works just when the window's thread goes on handling
    // events there; otherwise clickTried would stay false and the work would run out of patience.
    QTimer::singleShot(100, button, [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        clickTried = true;
    });
    picture->Start();
    // This and sawItAll are written by the work and read after RunBlockingWork has returned, so
    // they need not be atomic.
    std::thread::id workThread;
    bool sawItAll = false;
    // The work lasts until the click was tried and two frames were shown,
    // however late a loaded machine gets to them.
    RunBlockingWork([&] {
        workThread = std::this_thread::get_id();
        sawItAll = WorkUntil([&] { return clickTried && framesWhileWorking >= 2; });
    });

    EXPECT_TRUE(sawItAll) << "within 10 s of work: click tried " << clickTried << ", frames "
                          << framesWhileWorking;
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_GE(frames.count(), 2) << "frames shown while the work ran";
    EXPECT_TRUE(clickTried);
    EXPECT_EQ(clicks.count(), 0);
    // Lets the event loop run, so that a click merely held back would be delivered now and be
    // counted.
    QTest::qWait(50);
    EXPECT_EQ(clicks.count(), 0) << "the click is not acted on after the work either";
    // The same click as before, now acted on: this shows that the earlier one was dropped and had
    // not simply missed the button.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1) << "input works again afterwards";
}

TEST_F(QtBlockingWorkTest, TypingIntoAFieldArrivesInOrderAfterTheWorkButNothingElseActs) {
    QDialog window;
    window.resize(300, 120);
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 10, 200, 24);
    field->setText(QStringLiteral("Al"));
    auto* other = new QLineEdit(&window);
    other->setGeometry(10, 40, 200, 24);
    auto* send = new QPushButton(QStringLiteral("Send"), &window);
    send->setGeometry(10, 80, 80, 30);
    // As the default button of a dialog, Send would be pressed by Enter in the field, which is
    // what the Return below tries.
    send->setDefault(true);
    ASSERT_TRUE(ShowAndWait(&window));
    field->setFocus();

    QSignalSpy clicks(send, &QPushButton::clicked);
    std::atomic<bool> typed{false};
    QTimer::singleShot(100, field, [&] {
        // The field starts with "Al"; "dr" and "idge" make "Aldridge", Backspace takes the last
        // letter and the final "e" puts it back. Keys out of order, or a lost Backspace, would
        // give another text. The "x" for the other field comes in between to show that each key
        // keeps its own target.
        QTest::keyClicks(field, QStringLiteral("dr"));
        QTest::keyClicks(other, QStringLiteral("x"));
        QTest::keyClicks(field, QStringLiteral("idge"));
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Return); // would press Send
        QTest::keyClick(field, Qt::Key_Tab);    // would move on to the other field
        QTest::keyClicks(field, QStringLiteral("e"));
        QTest::mouseClick(send, Qt::LeftButton);
        typed = true;
    });
    // The work lasts until everything was typed, however late that is.
    RunBlockingWork([&] { WorkUntil([&] { return typed.load(); }); });
    ASSERT_TRUE(typed) << "nothing was typed within 10 s of work";
    // Read before the event loop gets another turn, so keys held back for later are not in the
    // field yet.
    EXPECT_EQ(field->text(), QStringLiteral("Al")) << "nothing reaches the field while the work runs";

    // qWaitFor runs the event loop while it waits, which is what lets the held keys arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("Aldridge"); }, 5000))
        << "the field holds '" << field->text().toStdString() << "'";
    EXPECT_EQ(other->text(), QStringLiteral("x"));
    // A little more time for a late press of Send, which the next check would then count.
    QTest::qWait(50);
    EXPECT_EQ(clicks.count(), 0) << "neither Enter nor the click pressed Send";
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(field->hasFocus()) << "Tab typed meanwhile moved nothing";
}

TEST_F(QtBlockingWorkTest, ASecondCallWhileOneRunsWaitsForIt) {
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> finished{0};
    std::atomic<bool> secondCalled{false};
    std::atomic<bool> firstOutlastedTheCall{false};
    // Used by both calls. `running` would reach 2 if the two overlapped, and mostAtOnce keeps the
    // highest value seen.
    auto work = [&] {
        const int now = ++running;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        // The first lasts until the second call has been made; the second
        // finds secondCalled already set.
        firstOutlastedTheCall = WorkUntil([&] { return secondCalled.load(); }) || firstOutlastedTheCall;
        --running;
        ++finished;
    };
    // Runs on the window's thread while the first call is still waiting there. The flag has to be
    // set before the nested call: the first work waits for it, and the nested call waits for the
    // first work, so the other order would hold both up until the patience ran out.
    QTimer::singleShot(50, [&] {
        secondCalled = true;
        RunBlockingWork(work);
    });
    RunBlockingWork(work);
    EXPECT_TRUE(firstOutlastedTheCall) << "the second call was not made within 10 s of the first's work";
    // Waits with the event loop running, so the second work may also finish after the outer call
    // has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 5000));
    EXPECT_EQ(mostAtOnce, 1);
}

TEST_F(QtBlockingWorkTest, AnExceptionOfTheWorkReachesTheCaller) {
    // The work throws on the runner's side, and the exception must come out of the call itself
    // with its type kept.
    EXPECT_THROW(RunBlockingWork([] { throw std::runtime_error("transfer failed"); }), std::runtime_error);
    // A further call shows that the runner still works after a failure and runs its work exactly
    // once.
    int runs = 0;
    RunBlockingWork([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace orvane
