#pragma once

#include <QRect>

namespace orvane {

// The legacy windows were laid out in dialog units: a quarter of the
// template font's average character width across, an eighth of its height
// down. Measuring the font would give a different layout on every machine
// (and none where the face is missing), so the units are turned into pixels
// with the fixed base units of an 8-point shell font at 96 dots per inch:
// 6 pixels across and 13 down per 4 and 8 units.
inline constexpr int kBaseUnitWidth = 6;
inline constexpr int kBaseUnitHeight = 13;
inline constexpr int kHorizontalUnitsPerBase = 4;
inline constexpr int kVerticalUnitsPerBase = 8;

// value * numerator / denominator, rounded to the nearest whole pixel.
constexpr int ScaleRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

constexpr int HorizontalUnitsToPixels(int units) {
    return ScaleRounded(units, kBaseUnitWidth, kHorizontalUnitsPerBase);
}

constexpr int VerticalUnitsToPixels(int units) {
    return ScaleRounded(units, kBaseUnitHeight, kVerticalUnitsPerBase);
}

// A rectangle given as x, y, width, height in dialog units.
constexpr QRect DialogUnitsToPixels(int x, int y, int width, int height) {
    return QRect(HorizontalUnitsToPixels(x), VerticalUnitsToPixels(y), HorizontalUnitsToPixels(width),
                 VerticalUnitsToPixels(height));
}

} // namespace orvane
