/*
 * Pins the arithmetic of a vertical scroller that holds a position between 0 and content height
 * minus visible height. Moves return the old position minus the new one, so scrolling down gives a
 * negative number and a blocked move gives 0. Each test sets the visible size first, then the
 * content size, and later steps build on the position left by earlier ones.
 */
#include "cloudclient/content_scroller.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The recipient list: 80 pixels high, rows 37 apart from y = 1.
int RecipientListHeight(int rows) {
    // Ten rows give 1 + 370 + 10 = 381; an empty list still has 11.
    return 1 + 37 * rows + 10;
}

TEST(ContentScroller, RangeOnlyWhenTheContentIsHigher) {
    ContentScroller scroller;
    scroller.SetVisibleSize(433, 80);
    scroller.SetDisplaySize(1, RecipientListHeight(0));
    EXPECT_EQ(scroller.contentHeight(), 11);
    EXPECT_FALSE(scroller.HasRange());
    EXPECT_EQ(scroller.Wheel(-120, 3, false), 0);

    scroller.SetDisplaySize(1, RecipientListHeight(10));
    EXPECT_EQ(scroller.contentHeight(), 381);
    EXPECT_TRUE(scroller.HasRange());
    EXPECT_EQ(scroller.page(), 80);
}

TEST(ContentScroller, LinesPagesWheelAndLimits) {
    ContentScroller scroller;
    scroller.SetVisibleSize(433, 80);
    scroller.SetDisplaySize(1, 381);
    EXPECT_EQ(scroller.Wheel(-120, 3, false), -60) << "one notch, three lines: one 60-pixel line";
    EXPECT_EQ(scroller.position(), 60);
    // Two notches move two 60-pixel lines, to 180; the page of 80 that follows reaches 260.
    EXPECT_EQ(scroller.Wheel(-240, 3, false), -120);
    EXPECT_EQ(scroller.PageDown(), -80);
    EXPECT_EQ(scroller.position(), 260);
    // The limit is 381 - 80 = 301, so only 41 of the line's 60 pixels remain.
    EXPECT_EQ(scroller.LineDown(), -41) << "stops at content - visible";
    EXPECT_EQ(scroller.position(), 301);
    EXPECT_EQ(scroller.LineDown(), 0);
    // With true as the last argument a notch moves a page instead of lines: 301 becomes 221.
    EXPECT_EQ(scroller.Wheel(120, 3, true), 80);
    EXPECT_EQ(scroller.ScrollTo(-5), 221);
    EXPECT_EQ(scroller.position(), 0);
    EXPECT_EQ(scroller.Wheel(-120, 1, false), -60) << "at least one line a turn";
    EXPECT_EQ(scroller.Wheel(0, 3, false), 0) << "a sideways tilt has no vertical turn";
    EXPECT_EQ(scroller.Wheel(0, 3, true), 0) << "not even a page";
    EXPECT_EQ(scroller.position(), 60);
}

TEST(ContentScroller, ShrinkingContentKeepsThePositionInside) {
    ContentScroller scroller;
    scroller.SetVisibleSize(433, 80);
    scroller.SetDisplaySize(1, 381);
    scroller.ScrollTo(301);
    EXPECT_EQ(scroller.SetDisplaySize(1, 159), 301 - 78);
    EXPECT_EQ(scroller.position(), 78);
    // Content of 11 pixels fits into the visible 80, so no range is left and the position returns
    // to 0.
    EXPECT_EQ(scroller.SetDisplaySize(1, 11), 78);
    EXPECT_EQ(scroller.position(), 0);
}

} // namespace
} // namespace orvane
