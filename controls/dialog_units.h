#pragma once

namespace orvane {

// NorvikUI's windows are laid out in dialog units. They are turned into
// pixels with fixed base units, not with the font's measured ones, so that
// a window looks the same whatever fonts a machine has: 6 pixels for every
// 4 horizontal units and 13 pixels for every 8 vertical ones (the base units
// of the 8-point dialog font at 96 dots per inch).
inline constexpr int kDialogBaseUnitXPixels = 6;
inline constexpr int kDialogBaseUnitXUnits = 4;
inline constexpr int kDialogBaseUnitYPixels = 13;
inline constexpr int kDialogBaseUnitYUnits = 8;

// value * numerator / denominator, rounded to the nearest whole number with
// halves away from zero; denominator > 0.
constexpr int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>((product >= 0 ? product + half : product - half) / denominator);
}

constexpr int HorizontalDialogUnitsToPixels(int units) {
    return MulDiv(units, kDialogBaseUnitXPixels, kDialogBaseUnitXUnits);
}

constexpr int VerticalDialogUnitsToPixels(int units) {
    return MulDiv(units, kDialogBaseUnitYPixels, kDialogBaseUnitYUnits);
}

// A rectangle by its corner and size. Position and size are converted each
// on its own, as a window template's controls are.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

constexpr PixelRect DialogUnitsToPixels(int x, int y, int width, int height) {
    return {HorizontalDialogUnitsToPixels(x), VerticalDialogUnitsToPixels(y),
            HorizontalDialogUnitsToPixels(width), VerticalDialogUnitsToPixels(height)};
}

} // namespace orvane
