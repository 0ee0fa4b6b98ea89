#pragma once

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

namespace orvane::test {

// Resource numbers of the pictures in data/gui_test_images.qrc.
inline constexpr int kCornersPng = 901;       // 16x16, distinct corner pixels
inline constexpr int kHoverPng = 902;         // 16x16 orange
inline constexpr int kPressedPng = 903;       // 16x16 dark green
inline constexpr int kEmptyPng = 904;         // zero bytes
inline constexpr int kNotAPicturePng = 905;   // text
inline constexpr int kBackgroundBitmap = 910; // 565x532
inline constexpr int kDotsGif = 920;          // 4 frames of 24x8, delay value 5
inline constexpr int kGallerySendPressedPng = 930;
inline constexpr int kGallerySendStandardPng = 931;
inline constexpr int kGallerySendHoverPng = 932;
inline constexpr int kMissingResource = 999;

inline constexpr QSize kBackgroundBitmapSize(565, 532);

// The colours of button_corners.png, button_hover.png, button_pressed.png.
inline constexpr QRgb kCornersFill = 0xFF3366CC;
inline constexpr QRgb kHoverFill = 0xFFFF9900;
inline constexpr QRgb kPressedFill = 0xFF006633;

// A resource picture as 32-bit ARGB, for pixel comparisons.
QImage LoadResourceImage(int id, const char* type);

// The widget as drawn now (QWidget::grab), as 32-bit ARGB.
QImage Grab(QWidget* widget);

QRgb PixelOf(QWidget* widget, QPoint at);

// Shows a top-level widget and waits until it is on screen.
bool ShowAndWait(QWidget* window);

// What a screen reader is told of the control `id` of `window`, through
// Qt's accessibility interface; nullopt when there is no such control.
struct Spoken {
    std::string name;
    QAccessible::Role role = QAccessible::NoRole;
};
std::optional<Spoken> SpokenAs(QWidget* window, int id);

} // namespace orvane::test
