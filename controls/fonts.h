#pragma once

#include <QFont>

namespace orvane {

// A font as the dialog tables name it. pixelHeight is the character height in
// pixels; weight uses the 100..900 scale (400 normal, 600 semibold, 700 bold),
// 0 meaning normal. A null face keeps the dialog's font.
struct FontDescription {
    const char* face = nullptr;
    int pixelHeight = 0;
    int weight = 0;
};

inline constexpr const char* kFaceSegoeUi = "Segoe UI";
inline constexpr const char* kFaceSegoeUiSemibold = "Segoe UI Semibold";

// The dialogs were laid out for Segoe UI; where it is missing a sans face of
// similar width takes its place, and a "Semibold" face keeps its weight.
QFont MakeFont(const FontDescription& described);
QFont MakePointFont(const char* face, int pointSize);

} // namespace orvane
