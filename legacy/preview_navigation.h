#pragma once

#include <optional>
#include <string>

namespace orvane {

// How the preview moves between its pages: the page buttons, the scroll bar
// and the page label. Pages count from 1; `count` is the number of page
// images, which may be 0.

// `position` limited to 1 ... count, compared as unsigned numbers the way
// the scroll bar reports them: anything above count (a negative number
// included) becomes count, and then anything below 1 becomes 1.
int ClampPage(int position, int count);

// ">>": one page on, never past the last page; "<< ": one page back, never
// before the first. With no pages both stay where they are.
int NextPage(int current, int count);
int PreviousPage(int current);

// "Page 3 of 7".
std::string PageLabel(int current, int count);

// What the label says while the pages are still being rendered, given how
// many page images have appeared so far.
std::string RenderingLabel(int imagesSoFar);

// What the label says when the rendering failed or was given up, given how
// many pages it made before (those are still shown).
std::string RenderingFailedLabel(int pagesMade);

// What the user did to the preview's vertical scroll bar.
enum class ScrollCode {
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    ThumbPosition, // the thumb was let go at the reported position
    ThumbTrack,    // the thumb is being dragged, now at the reported position
    Top,
    Bottom,
    EndScroll,
};

struct ScrollBarState {
    int position = 0;   // before the event
    int upperLimit = 0; // the range's upper end
    int pageSize = 0;   // 0 unless set
};

struct ScrollOutcome {
    int position = 0;        // where the scroll bar goes
    std::optional<int> page; // the page to show, when the event changes it
};

// The scroll bar's new position and, for line and thumb events, the page to
// show. `reported` is the thumb's position for the thumb events.
ScrollOutcome Scroll(ScrollCode code, const ScrollBarState& bar, int reported, int count);

} // namespace orvane
