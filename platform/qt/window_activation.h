#pragma once

class QWidget;

namespace orvane {

// Brings a window forward for the user as far as the desktop lets a program
// do it. On X11 the window raises and activates itself, and asks for the
// user's attention (the window manager's urgency hint) in case the window
// manager keeps the focus where it is. On Wayland a program may not take
// the focus: it asks the compositor through xdg-activation, with a token of
// its own, and the compositor focuses it or marks it as wanting attention
// (sway marks it urgent, GNOME tells that it is ready).
void BringWindowForward(QWidget* window);

} // namespace orvane
