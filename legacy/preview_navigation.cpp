/*
 * Works out page numbers, scroll positions and label texts for the preview from the values passed
 * in, and keeps no state. Scroll picks a helper by event and, for line and thumb events, turns the
 * position into a page with ClampPage.
 */
#include "preview_navigation.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr int kFirstPage = 1;

// The lower limit is 0, one below the first page; ClampPage turns that position into page 1.
int LineUp(int position) {
    return position > 0 ? position - 1 : position;
}

int LineDown(const ScrollBarState& bar) {
    return bar.position < bar.upperLimit ? bar.position + 1 : bar.position;
}

// Stops at 0: position 3 with a page size of 5 gives 0. A page size of 0 does not move the bar.
int PageUp(const ScrollBarState& bar) {
    return bar.position > 0 ? std::max(bar.position - bar.pageSize, 0) : bar.position;
}

int PageDown(const ScrollBarState& bar) {
    return bar.position < bar.upperLimit ? std::min(bar.position + bar.pageSize, bar.upperLimit)
                                         : bar.position;
}

} // namespace

// With 5 pages, -1 turns into a huge unsigned number and gives 5, while 0 passes the first test
// and gives 1. With no pages the result is still 1, so callers must check the count before using
// it as an index.
int ClampPage(int position, int count) {
    if (static_cast<unsigned>(position) > static_cast<unsigned>(count)) {
        position = count;
    }
    return position < kFirstPage ? kFirstPage : position;
}

int NextPage(int current, int count) {
    return current < count ? current + 1 : current;
}

int PreviousPage(int current) {
    return current > kFirstPage ? current - 1 : current;
}

std::string PageLabel(int current, int count) {
    return "Page " + std::to_string(current) + " of " + std::to_string(count);
}

// The page in work is the one after those that have appeared: 2 images give "Rendering page 3...".
std::string RenderingLabel(int imagesSoFar) {
    return "Rendering page " + std::to_string(imagesSoFar + 1) + "...";
}

std::string RenderingFailedLabel(int pagesMade) {
    if (pagesMade == 0) {
        return "The document could not be shown.";
    }
    const std::string pages = pagesMade == 1 ? "page 1" : "pages 1 to " + std::to_string(pagesMade);
    return "Only " + pages + " of the document could be shown.";
}

// An outcome without a page leaves the shown page to the caller, even though the bar may move.
ScrollOutcome Scroll(ScrollCode code, const ScrollBarState& bar, int reported, int count) {
    switch (code) {
    case ScrollCode::LineUp: {
        const int position = LineUp(bar.position);
        return {position, ClampPage(position, count)};
    }
    case ScrollCode::LineDown: {
        const int position = LineDown(bar);
        return {position, ClampPage(position, count)};
    }
    case ScrollCode::PageUp:
        return {PageUp(bar), std::nullopt};
    case ScrollCode::PageDown:
        return {PageDown(bar), std::nullopt};
    case ScrollCode::ThumbPosition: {
        // On release the bar itself snaps to the clamped page, whereas during a drag it keeps the
        // reported position and only the page is clamped.
        const int position = ClampPage(reported, count);
        return {position, position};
    }
    case ScrollCode::ThumbTrack:
        return {reported, ClampPage(reported, count)};
    case ScrollCode::Top:
        return {0, std::nullopt};
    case ScrollCode::Bottom:
        return {bar.upperLimit, std::nullopt};
    case ScrollCode::EndScroll:
        break;
    }
    return {bar.position, std::nullopt};
}

} // namespace orvane
