/*
 * Builds resource paths from type, number and scale.
 */
#include "resource_paths.h"

#include <cstring>

namespace orvane {

namespace {

// Compares the text, not the pointer; an unknown type also gets png.
const char* ExtensionOf(const char* type) {
    if (std::strcmp(type, kResourceGif) == 0) {
        return "gif";
    }
    if (std::strcmp(type, kResourceCsv) == 0) {
        return "csv";
    }
    // PNG, BITMAP and ICON pictures are all stored as PNG files.
    return "png";
}

} // namespace

QString ResourcePath(int id, const char* type) {
    return ResourcePath(id, type, 1);
}

QString ResourcePath(int id, const char* type, int scale) {
    const QString scaleSuffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
    return QStringLiteral(":/%1/%2%3.%4")
        .arg(QString::fromLatin1(type))
        .arg(id)
        .arg(scaleSuffix, QString::fromLatin1(ExtensionOf(type)));
}

} // namespace orvane
