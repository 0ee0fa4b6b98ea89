#pragma once

#include "controls/control_table.h"
#include "controls/dialog_units.h"

namespace orvane {

// Short forms for the rows of the dialogs' control tables.

// A control's place given in dialog units, in pixels.
inline QRect DialogUnitsRect(int x, int y, int width, int height) {
    const PixelRect pixels = DialogUnitsToPixels(x, y, width, height);
    return {pixels.x, pixels.y, pixels.width, pixels.height};
}

inline ControlRow Control(int id, ControlKind kind, QRect geometry, FontDescription font = {}) {
    ControlRow row;
    row.id = id;
    row.kind = kind;
    row.geometry = geometry;
    row.font = font;
    return row;
}

inline ControlRow StaticText(int id, QRect geometry, FontDescription font, const char* text, QRgb color) {
    ControlRow row = Control(id, ControlKind::Static, geometry, font);
    row.text = text;
    row.textColor = color;
    return row;
}

inline ControlRow ImageButton(int id, QRect geometry, ButtonImages images) {
    ControlRow row = Control(id, ControlKind::ImageButton, geometry);
    row.images = images;
    return row;
}

// A button showing one picture in every state.
inline ControlRow ImageButton(int id, QRect geometry, int picture) {
    return ImageButton(id, geometry, ButtonImages{picture, picture, picture});
}

// A button of the window itself (close, cancel, minimise): Enter on it acts
// as it, never as the window's default button. Sending a fax cannot be
// undone; closing the window must never send one.
inline ControlRow WindowButton(int id, QRect geometry, ButtonImages images) {
    ControlRow row = ImageButton(id, geometry, images);
    row.enterKey = EnterKey::ThisButton;
    return row;
}

// The row with what a screen reader says of its control: the name of its
// role ("Send", "Close") and what it does.
inline ControlRow Named(ControlRow row, const char* name, const char* description) {
    row.accessibleName = name;
    row.accessibleDescription = description;
    return row;
}

inline ControlRow AnimatedPicture(int id, QRect geometry, int gif) {
    ControlRow row = Control(id, ControlKind::AnimatedPicture, geometry);
    row.images.standard = gif;
    return row;
}

} // namespace orvane
