/*
 * Sends made-up wheel events to a scrolling list and checks how far it moves and whether it takes
 * the event. The fixture fills the list with rows taller in total than its window, shows it and
 * fixes the wheel step, so that a notch has a known length in pixels. The single test then runs a
 * table of turns, comparing the scroller's position, the content widget's offset and the event's
 * accepted flag after each one.
 */
#include "cloudclient/dialogs/list_container.h"
#include "tests/gui/gui_test_support.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::test;

constexpr int kRows = 10;
// Rows 35 pixels high at a distance of 37 leave a gap of 2. The last row starts at 1 + 37 * 9 =
// 334 and ends at 369, within the height of 371 given to ShowAllRows.
constexpr int kRowSpacing = 37;
constexpr QSize kListSize(433, 80);
constexpr QSize kRowSize(398, 35);
// Three lines a notch: one 60-pixel step.
constexpr int kLinesPerNotch = 3;

// The send window's recipient list with ten rows: 381 pixels of content in
// an 80-pixel window.
class ListContainerTest : public ::testing::Test {
protected:
    // The wheel step is a setting of the whole application, so it is fixed here and put back in
    // TearDown.
    void SetUp() override {
        QApplication::setWheelScrollLines(kLinesPerNotch);
        list_.resize(kListSize);
        list_.ResetRows(kRows);
        for (int i = 0; i < kRows; ++i) {
            auto* row = new QWidget(list_.Content());
            row->setGeometry(QRect(QPoint(1, 1 + kRowSpacing * i), kRowSize));
            list_.SetRow(i, row);
        }
        list_.ShowAllRows(1 + kRowSpacing * kRows);
        ASSERT_TRUE(ShowAndWait(&list_));
    }

    void TearDown() override { QApplication::setWheelScrollLines(savedLines_); }

    // Returns whether the list took the turn. The pixel delta is left null, so the angle alone
    // tells the distance; sendEvent delivers before it returns, so the accepted flag can be read
    // at once.
    bool Wheel(QPoint angleDelta) {
        const QPointF at(kListSize.width() / 2, kListSize.height() / 2);
        QWheelEvent event(at, list_.mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&list_, &event);
        return event.isAccepted();
    }

    // Initialised when the fixture is constructed, which is before SetUp changes the setting.
    const int savedLines_ = QApplication::wheelScrollLines();
    ListContainer list_{nullptr};
};

TEST_F(ListContainerTest, OnlyAVerticalWheelTurnScrolls) {
    ASSERT_TRUE(list_.scroller().HasRange());
    struct Case {
        const char* what;
        int startAt;
        QPoint angleDelta;
        int endsAt;
        bool taken;
    };
    // Qt counts 120 units to a notch, so -240 is two notches and moves 2 * 60 = 120 pixels. A
    // vertical turn at the top moves nothing but is still taken, whereas a purely sideways one
    // must stay unaccepted.
    for (const Case& c : {
             Case{"one notch down", 0, {0, -120}, 60, true},
             Case{"two notches down", 0, {0, -240}, 120, true},
             Case{"one notch up", 120, {0, 120}, 60, true},
             Case{"up at the top", 0, {0, 120}, 0, true},
             Case{"down and a little sideways", 0, {-30, -120}, 60, true},
             Case{"tilted left", 0, {-120, 0}, 0, false},
             Case{"tilted right", 0, {120, 0}, 0, false},
             Case{"tilted left in the middle", 120, {-120, 0}, 120, false},
             Case{"tilted right in the middle", 120, {120, 0}, 120, false},
         }) {
        // The start is set through the scroll bar, and the next check makes sure that the scroller
        // followed before the wheel is tried.
        list_.ScrollBar()->setValue(c.startAt);
        ASSERT_EQ(list_.scroller().position(), c.startAt) << c.what;
        EXPECT_EQ(Wheel(c.angleDelta), c.taken) << c.what;
        EXPECT_EQ(list_.scroller().position(), c.endsAt) << c.what;
        // Scrolling down moves the content up: position 60 puts it at y = -60.
        EXPECT_EQ(list_.Content()->y(), -c.endsAt) << c.what;
    }
}

} // namespace
} // namespace orvane
