/*
 * Checks the page arithmetic, label wording and scroll bar handling of the preview, comparing
 * plain values with no window involved. Pages count from 1, while a scroll bar position may rest
 * at 0, so many cases sit where the two meet. Table rows use non-fatal checks that print their
 * input, so one failing row does not hide the rest.
 */
#include "legacy/preview_navigation.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PreviewNavigation, PagesStayWithinTheDocument) {
    struct ClampCase {
        int position;
        int count;
        int page;
    };
    // The two ends differ: 0 of 3 gives the first page, but -4 of 3 gives the last, just as 5 of 3
    // does. With no pages the answer is still 1.
    const ClampCase clamps[] = {{2, 3, 2}, {5, 3, 3}, {0, 3, 1}, {-4, 3, 3}, {2, 0, 1}, {1, 1, 1}};
    for (const auto& c : clamps) {
        EXPECT_EQ(ClampPage(c.position, c.count), c.page) << c.position << " of " << c.count;
    }
    EXPECT_EQ(NextPage(1, 3), 2);
    EXPECT_EQ(NextPage(3, 3), 3);
    EXPECT_EQ(NextPage(1, 0), 1);
    EXPECT_EQ(PreviousPage(2), 1);
    EXPECT_EQ(PreviousPage(1), 1);
    EXPECT_EQ(PageLabel(2, 7), "Page 2 of 7");
    EXPECT_EQ(PageLabel(1, 0), "Page 1 of 0");
    // The argument counts pages already done, so 4 names page 5 as the one in progress.
    EXPECT_EQ(RenderingLabel(0), "Rendering page 1...");
    EXPECT_EQ(RenderingLabel(4), "Rendering page 5...");
    EXPECT_EQ(RenderingFailedLabel(0), "The document could not be shown.");
    EXPECT_EQ(RenderingFailedLabel(1), "Only page 1 of the document could be shown.");
    EXPECT_EQ(RenderingFailedLabel(4), "Only pages 1 to 4 of the document could be shown.");
}

TEST(PreviewNavigation, ScrollBarEvents) {
    struct ScrollCase {
        const char* what;
        ScrollCode code;
        // Position, upper limit and page size, in that order: {3, 7, 2} paged up gives 3 - 2 = 1.
        ScrollBarState bar;
        int reported;
        int count;
        int position;
        // Empty when the event selects no page, even if the position moved.
        std::optional<int> page;
    };
    // Dragging to 7 of 3 keeps position 7 and clamps only the page to 3; letting go there sets
    // both to 3.
    const ScrollCase cases[] = {
        {"line up", ScrollCode::LineUp, {2, 3, 0}, 0, 3, 1, 1},
        {"line up at 0", ScrollCode::LineUp, {0, 3, 0}, 0, 3, 0, 1},
        {"line down", ScrollCode::LineDown, {1, 3, 0}, 0, 3, 2, 2},
        {"line down at the limit", ScrollCode::LineDown, {3, 3, 0}, 0, 3, 3, 3},
        {"line down without pages", ScrollCode::LineDown, {1, 1, 0}, 0, 0, 1, 1},
        {"page up, no page size", ScrollCode::PageUp, {3, 3, 0}, 0, 3, 3, std::nullopt},
        {"page up by 2", ScrollCode::PageUp, {3, 7, 2}, 0, 7, 1, std::nullopt},
        {"page up stops at 0", ScrollCode::PageUp, {1, 7, 5}, 0, 7, 0, std::nullopt},
        {"page down, no page size", ScrollCode::PageDown, {1, 3, 0}, 0, 3, 1, std::nullopt},
        {"page down stops at the limit", ScrollCode::PageDown, {2, 3, 5}, 0, 3, 3, std::nullopt},
        {"thumb let go past the end", ScrollCode::ThumbPosition, {1, 3, 0}, 7, 3, 3, 3},
        {"thumb let go at 0", ScrollCode::ThumbPosition, {2, 3, 0}, 0, 3, 1, 1},
        {"thumb let go below 0", ScrollCode::ThumbPosition, {2, 3, 0}, -1, 3, 3, 3},
        {"thumb dragged to 2", ScrollCode::ThumbTrack, {1, 3, 0}, 2, 3, 2, 2},
        {"thumb dragged past the end", ScrollCode::ThumbTrack, {1, 3, 0}, 7, 3, 7, 3},
        {"top", ScrollCode::Top, {2, 3, 0}, 0, 3, 0, std::nullopt},
        {"bottom", ScrollCode::Bottom, {1, 3, 0}, 0, 3, 3, std::nullopt},
        {"end of scrolling", ScrollCode::EndScroll, {2, 3, 0}, 3, 3, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        const ScrollOutcome outcome = Scroll(c.code, c.bar, c.reported, c.count);
        EXPECT_EQ(outcome.position, c.position) << c.what;
        EXPECT_EQ(outcome.page, c.page) << c.what;
    }
}

} // namespace
} // namespace orvane
