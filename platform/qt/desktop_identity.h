#pragma once

namespace orvane {

// Ties the program's windows to its launcher: a Wayland compositor matches
// a window's app id, and an X11 desktop its window class, with the desktop
// files; without it GNOME's dash shows the bare program name with a generic
// icon. The desktop file's name comes from the program's own name; call
// once the application exists.
void TieWindowsToLauncher();

} // namespace orvane
