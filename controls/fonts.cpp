#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace orvane {

namespace {

constexpr QLatin1String kSemiboldSuffix(" Semibold");
constexpr int kLightestWeight = 1;
constexpr int kHeaviestWeight = 1000;
// A bold fallback face runs about a tenth wider than Segoe UI Semibold; the
// labels were measured for the latter.
constexpr int kSemiboldFallbackStretch = 90;

// Arial-like metrics come closest to Segoe UI's width, so Liberation Sans
// goes before the wider DejaVu Sans.
const QStringList& FallbackFamilies() {
    static const QStringList families{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    return families;
}

QFont SansFont(const char* face, int weight) {
    QString family = QString::fromUtf8(face);
    int minimumWeight = QFont::Normal;
    if (family.endsWith(kSemiboldSuffix)) {
        family.chop(kSemiboldSuffix.size());
        minimumWeight = QFont::DemiBold;
    }
    QFont font;
    font.setFamilies(QStringList{family} + FallbackFamilies());
    font.setStyleHint(QFont::SansSerif);
    const int wanted = weight > 0 ? weight : static_cast<int>(QFont::Normal);
    font.setWeight(static_cast<QFont::Weight>(
        std::clamp(std::max(wanted, minimumWeight), kLightestWeight, kHeaviestWeight)));
    if (minimumWeight == QFont::DemiBold && !QFontDatabase::hasFamily(family)) {
        font.setStretch(kSemiboldFallbackStretch);
    }
    return font;
}

} // namespace

QFont MakeFont(const FontDescription& described) {
    QFont font = SansFont(described.face ? described.face : kFaceSegoeUi, described.weight);
    if (described.pixelHeight > 0) {
        font.setPixelSize(described.pixelHeight);
    }
    return font;
}

QFont MakePointFont(const char* face, int pointSize) {
    QFont font = SansFont(face, 0);
    font.setPointSize(pointSize);
    return font;
}

} // namespace orvane
