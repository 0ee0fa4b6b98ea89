#include "content_scroller.h"

#include <algorithm>
#include <cstdlib>

namespace orvane {

void ContentScroller::SetVisibleSize(int width, int height) {
    visibleWidth_ = width;
    visibleHeight_ = height;
}

int ContentScroller::SetDisplaySize(int /*width*/, int height) {
    // The content is never wider than the list, so only the vertical bar
    // takes part.
    const int old = position_;
    contentHeight_ = height;
    if (visibleHeight_ < contentHeight_) {
        int position = position_;
        if (page_ > 0 && visibleHeight_ > 0) {
            position = position * visibleHeight_ / page_;
        }
        page_ = visibleHeight_;
        position_ = std::clamp(position, 0, std::max(0, contentHeight_ - visibleHeight_ - 1));
    } else {
        page_ = 0;
        position_ = 0;
    }
    return old - position_;
}

int ContentScroller::ScrollTo(int position) {
    const int limited = std::clamp(position, 0, std::max(0, contentHeight_ - visibleHeight_));
    if (!HasRange() || limited == position_) {
        return 0;
    }
    const int old = position_;
    position_ = limited;
    return old - position_;
}

int ContentScroller::Wheel(int delta, int linesPerNotch, bool pagePerNotch) {
    // No vertical turn at all (a sideways tilt of the wheel) scrolls nothing.
    if (!HasRange() || delta == 0) {
        return 0;
    }
    const bool up = delta > 0;
    if (pagePerNotch) {
        return up ? PageUp() : PageDown();
    }
    const int notches = std::abs(delta) / kWheelDeltaPerNotch;
    const int lines = std::max(1, notches * linesPerNotch / kLinesPerScroll);
    int moved = 0;
    for (int i = 0; i < lines; ++i) {
        moved += up ? LineUp() : LineDown();
    }
    return moved;
}

} // namespace orvane
