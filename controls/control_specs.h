/*
 * Builds ControlSpec values for control tables. Control fills in id, kind, geometry and font; the
 * other functions start from it and add their text or pictures, so fields left unset keep
 * ControlSpec's defaults.
 */
#pragma once

#include "controls/control_table.h"

namespace orvane {

// Short forms for the rows of the dialogs' control tables.

inline ControlSpec Control(int id, ControlKind kind, QRect geometry, FontSpec font = {}) {
    ControlSpec spec;
    spec.id = id;
    spec.kind = kind;
    spec.geometry = geometry;
    spec.font = font;
    return spec;
}

inline ControlSpec StaticText(int id, QRect geometry, FontSpec font, const char* text, QRgb color) {
    ControlSpec spec = Control(id, ControlKind::Static, geometry, font);
    spec.text = text;
    spec.textColor = color;
    return spec;
}

inline ControlSpec ImageButton(int id, QRect geometry, ButtonImages images) {
    ControlSpec spec = Control(id, ControlKind::ImageButton, geometry);
    spec.images = images;
    return spec;
}

// A button showing one picture in every state.
inline ControlSpec ImageButton(int id, QRect geometry, int picture) {
    // The explicit ButtonImages selects the overload above, so this does not call itself.
    return ImageButton(id, geometry, ButtonImages{picture, picture, picture});
}

inline ControlSpec AnimatedPicture(int id, QRect geometry, int gif) {
    ControlSpec spec = Control(id, ControlKind::AnimatedPicture, geometry);
    // The animation's number travels in the standard picture slot.
    spec.images.standard = gif;
    return spec;
}

} // namespace orvane
