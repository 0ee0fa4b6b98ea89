/*
 * Keeps two process-wide hooks that each guard calls when built and when destroyed. Nested guards
 * call them once per guard, so the hooks must cope with nesting.
 */
#include "wait_cursor.h"

#include <utility>

namespace orvane {

namespace {
std::function<void()> showHook;
std::function<void()> restoreHook;
} // namespace

void SetWaitCursorHooks(std::function<void()> show, std::function<void()> restore) {
    showHook = std::move(show);
    restoreHook = std::move(restore);
}

ScopedWaitCursor::ScopedWaitCursor() {
    // Calling an empty std::function would throw.
    if (showHook) {
        showHook();
    }
}

ScopedWaitCursor::~ScopedWaitCursor() {
    if (restoreHook) {
        restoreHook();
    }
}

} // namespace orvane
