#pragma once

#include <functional>

namespace orvane {

// Runs work on a separate thread while the user-interface thread keeps its
// event loop turning: windows repaint and timers (animations) keep running,
// but user input is dropped until the work is done. Returns only then, and
// passes on an exception the work threw. A call made while another is
// running (from a timer, say) waits for that one to finish first. Called off
// the user-interface thread, or without an application object, the work runs
// right there.
void RunWorkKeepingWindowsAlive(const std::function<void()>& work);

// Makes RunBlockingWork use RunWorkKeepingWindowsAlive. Call it once the
// QApplication exists.
void InstallQtBlockingWorkRunner();

} // namespace orvane
