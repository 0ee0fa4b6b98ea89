#pragma once

#include <cstdint>
#include <optional>

namespace orvane {

// Where and how the update notice slides in and out, apart from any window:
// it comes from the screen edge that holds the taskbar (the edge where the
// work area stops short of the screen), in steps of a few pixels.

enum class NotifierState { Hidden = 0, Appearing = 1, Waiting = 2, Disappearing = 3 };
enum class TaskbarEdge { Top = 1, Left = 2, Right = 3, Bottom = 4 };

// A rectangle by its edges; right and bottom lie just outside it.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// Right when the work area is narrower than the screen and starts at its
// left; Left when narrower otherwise; Top when it is lower than the screen
// and does not start at its top; Bottom in every other case.
TaskbarEdge FindTaskbarEdge(const ScreenRect& workArea, int screenWidth, int screenHeight);

struct SlidePlan {
    TaskbarEdge edge = TaskbarEdge::Bottom;
    int steps = 0;
    std::uint32_t showStepMs = 0;
    std::uint32_t hideStepMs = 0;
    ScreenPoint start; // just outside the work area, where the slide begins
    ScreenPoint shown; // fully shown, against the edge
    int increment = 0; // pixels per step
};

// The slide of a notice of `width` x `height` pixels, `increment` pixels a
// step, taking about `timeToShowMs` in and `timeToHideMs` out. nullopt when
// the notice is too small for a single step (no picture): nothing to show.
std::optional<SlidePlan> PlanSlide(TaskbarEdge edge, const ScreenRect& workArea, int width, int height,
                                   int increment, std::uint32_t timeToShowMs, std::uint32_t timeToHideMs);

// One step in (out): moves `current` one increment towards the shown
// (start) position, never past it. False, without moving, once it is there.
bool StepIn(const SlidePlan& plan, ScreenPoint& current);
bool StepOut(const SlidePlan& plan, ScreenPoint& current);

} // namespace orvane
