#pragma once

#include <functional>

namespace orvane {

// The window layer installs how the wait cursor is shown and restored; logic
// without windows leaves them empty.
void SetWaitCursorHooks(std::function<void()> show, std::function<void()> restore);

// Shows the wait cursor for the lifetime of the guard.
class ScopedWaitCursor {
public:
    ScopedWaitCursor();
    ~ScopedWaitCursor();
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};

} // namespace orvane
