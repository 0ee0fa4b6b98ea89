#pragma once

namespace orvane {

// Vertical scrolling of a list container: the visible area, the size of the
// content and the offset, in pixels. Every operation returns by how many
// pixels the content has to move (positive: down), 0 when it stays.
class ContentScroller {
public:
    static constexpr int kLinePixels = 60;
    static constexpr int kWheelDeltaPerNotch = 120;
    static constexpr int kLinesPerScroll = 3;

    void SetVisibleSize(int width, int height);
    int SetDisplaySize(int width, int height);

    int LineUp() { return ScrollTo(position_ - kLinePixels); }
    int LineDown() { return ScrollTo(position_ + kLinePixels); }
    int PageUp() { return ScrollTo(position_ - visibleHeight_); }
    int PageDown() { return ScrollTo(position_ + visibleHeight_); }
    int ScrollTo(int position);

    // A wheel turn of `delta` (120 a notch, positive away from the user) with
    // the system's lines per notch; `pagePerNotch` when the system scrolls a
    // page per notch. A delta of 0 scrolls nothing.
    int Wheel(int delta, int linesPerNotch, bool pagePerNotch);

    // Whether the content is higher than the visible area (a bar is shown).
    bool HasRange() const { return page_ > 0; }
    int position() const { return position_; }
    int page() const { return page_; }
    int contentHeight() const { return contentHeight_; }
    int visibleHeight() const { return visibleHeight_; }

private:
    int visibleWidth_ = 0;
    int visibleHeight_ = 0;
    int contentHeight_ = 0;
    int page_ = 0;
    int position_ = 0;
};

} // namespace orvane
