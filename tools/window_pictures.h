#pragma once

#include <QString>

class QWidget;

namespace orvane::tools {

// Lets the event loop run for `ms` milliseconds: painting, timers, queued
// events.
void Settle(int ms = 150);

// Saves the window as drawn now as <folder>/<name>.png and says so on the
// standard output; false when it cannot be saved.
bool SaveNow(QWidget* window, const QString& folder, const QString& name);

// SaveNow once the window has settled.
bool Save(QWidget* window, const QString& folder, const QString& name);

} // namespace orvane::tools
