#pragma once

#include <QString>

namespace orvane {

// Resource types by which the programs name their pictures and tables.
inline constexpr const char* kResourcePng = "PNG";
inline constexpr const char* kResourceBitmap = "BITMAP";
inline constexpr const char* kResourceGif = "GIF";
inline constexpr const char* kResourceCsv = "CSV";
inline constexpr const char* kResourceIcon = "ICON";

// Every resource of a program is reachable by its number and type:
// ":/PNG/156.png", ":/BITMAP/147.png", ":/GIF/146.gif", ":/CSV/407.csv",
// ":/ICON/128.png". Each program embeds only its own set.
QString ResourcePath(int id, const char* type);

// Pictures (PNG, BITMAP and ICON) also come at twice their size for screens
// of twice the density, named with "@2x" before the extension:
// ":/PNG/156@2x.png". Qt's own loaders (QIcon) pick that form by this name.
inline constexpr int kHighDensityScale = 2;

// ResourcePath for scale 1, the "@<scale>x" form otherwise.
QString ResourcePath(int id, const char* type, int scale);

} // namespace orvane
