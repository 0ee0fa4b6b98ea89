#pragma once

#include <functional>

namespace orvane {

// Runs work on a separate thread while the user-interface thread keeps its
// event loop turning: windows repaint and timers (animations) keep running.
// Typing into a text field (keys other than Enter, Escape and Tab) is held
// back and reaches the field, in order, after the work; all other user
// input (clicks, wheel, other keys) is dropped for good. Returns only then, and
// passes on an exception the work threw. A call made while another is
// running (from a timer, say) waits for that one to finish first. Called off
// the user-interface thread, or without an application object, the work runs
// right there.
void RunWorkKeepingWindowsAlive(const std::function<void()>& work);

// Makes RunBlockingWork use RunWorkKeepingWindowsAlive. Call it once the
// QApplication exists.
void InstallQtBlockingWorkRunner();

} // namespace orvane
