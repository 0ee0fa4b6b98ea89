/*
 * Computes how a window slides in and out at the taskbar's edge, without moving any window or
 * running a timer. The edge fixes the plan's two end points, one outside the work area and one
 * inside, which differ in one coordinate only. The caller holds the current point and passes it to
 * a step function until that returns false.
 */
#include "notifier_motion.h"

#include <algorithm>

namespace orvane {

namespace {

bool Horizontal(TaskbarEdge edge) {
    return edge == TaskbarEdge::Left || edge == TaskbarEdge::Right;
}

// Moves one coordinate by at most `increment` towards `target`; false when
// it is there already.
bool Approach(int& coordinate, int target, int increment) {
    if (coordinate == target) {
        return false;
    }
    // The clamp prevents overshooting: 95 towards 100 by 10 gives 100. That move still returns
    // true; the next call returns false.
    coordinate = coordinate < target ? std::min(coordinate + increment, target)
                                     : std::max(coordinate - increment, target);
    return true;
}

bool StepTowards(const SlidePlan& plan, ScreenPoint& current, const ScreenPoint& target) {
    return Horizontal(plan.edge) ? Approach(current.x, target.x, plan.increment)
                                 : Approach(current.y, target.y, plan.increment);
}

} // namespace

// Width is tested first, and a work area that fills the screen gives Bottom.
TaskbarEdge FindTaskbarEdge(const ScreenRect& workArea, int screenWidth, int screenHeight) {
    if (workArea.width() < screenWidth) {
        return workArea.left == 0 ? TaskbarEdge::Right : TaskbarEdge::Left;
    }
    if (workArea.height() < screenHeight && workArea.top != 0) {
        return TaskbarEdge::Top;
    }
    return TaskbarEdge::Bottom;
}

std::optional<SlidePlan> PlanSlide(TaskbarEdge edge, const ScreenRect& workArea, int width, int height,
                                   int increment, std::uint32_t timeToShowMs, std::uint32_t timeToHideMs) {
    if (increment <= 0) {
        return std::nullopt;
    }
    SlidePlan plan;
    plan.edge = edge;
    plan.increment = increment;
    // Rounds down: 116 / 10 gives 11 steps, and a twelfth, clamped move covers the last 6 pixels.
    // An increment larger than the size gives 0, refused before the divisions below.
    plan.steps = (Horizontal(edge) ? width : height) / increment;
    if (plan.steps <= 0) {
        return std::nullopt;
    }
    const auto steps = static_cast<std::uint32_t>(plan.steps);
    plan.showStepMs = timeToShowMs / steps;
    plan.hideStepMs = timeToHideMs / steps;
    switch (edge) {
    case TaskbarEdge::Right:
        plan.start = {workArea.right, workArea.bottom - height};
        plan.shown = {workArea.right - width, plan.start.y};
        break;
    case TaskbarEdge::Left:
        plan.start = {workArea.left - width, workArea.bottom - height};
        plan.shown = {workArea.left, plan.start.y};
        break;
    case TaskbarEdge::Top:
        plan.start = {workArea.right - width, workArea.top - height};
        plan.shown = {plan.start.x, workArea.top};
        break;
    case TaskbarEdge::Bottom:
        plan.start = {workArea.right - width, workArea.bottom};
        plan.shown = {plan.start.x, workArea.bottom - height};
        break;
    }
    return plan;
}

bool StepIn(const SlidePlan& plan, ScreenPoint& current) {
    return StepTowards(plan, current, plan.shown);
}

// May begin before StepIn has finished, since it works from whatever point it is given.
bool StepOut(const SlidePlan& plan, ScreenPoint& current) {
    return StepTowards(plan, current, plan.start);
}

} // namespace orvane
