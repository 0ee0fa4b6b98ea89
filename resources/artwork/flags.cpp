#include "flags.h"

#include "style.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <array>

namespace orvane::artwork {

namespace {

const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");
// The size of the bitmaps inside the emoji font; drawn at it, nothing is resampled twice.
constexpr int kEmojiPixelSize = 109;
constexpr int kEmojiCanvas = 160;
// A pair no region owns: the font shows its "unknown flag" for it.
const QString kNoRegion = QStringLiteral("ZZ");
constexpr char32_t kRegionalIndicatorA = 0x1F1E6;
// A real flag has at least a few colours; the placeholder is grey and blue.
constexpr int kMinimumFlagColours = 3;
constexpr int kOpaqueAlpha = 200;
constexpr int kColourBucketMask = 0xE0E0E0;
constexpr qreal kBadgeRadius = 3.0;
constexpr qreal kBadgeFontToHeight = 0.5;

const std::array<QColor, 8> kBadgeColours{
    QColor(0x2A, 0x7D, 0xE1), QColor(0x1F, 0x9E, 0x8F), QColor(0x6E, 0x5B, 0xC4), QColor(0xD0, 0x7A, 0x2A),
    QColor(0x3D, 0x7F, 0x4F), QColor(0xC0, 0x44, 0x6E), QColor(0x1F, 0x3A, 0x5F), QColor(0x5B, 0x6B, 0x7D)};

// Some tables say UK where the regions list GB.
QString RegionOf(const QString& code) {
    return code == QStringLiteral("UK") ? QStringLiteral("GB") : code;
}

QString RegionalIndicatorPair(const QString& code) {
    QString text;
    for (QChar letter : code) {
        const char32_t point = kRegionalIndicatorA + (letter.toUpper().unicode() - 'A');
        text += QString::fromUcs4(&point, 1);
    }
    return text;
}

int DistinctOpaqueColours(const QImage& image) {
    QSet<QRgb> buckets;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > kOpaqueAlpha) {
                buckets.insert(pixel & kColourBucketMask);
            }
        }
    }
    return buckets.size();
}

QRect VisibleBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// The picture scaled to fit the button face, centred in a transparent image;
// scaled once, straight to the image pixels of the drawing scale.
QImage FitInto(const QImage& picture, QSize size) {
    const QRectF face = ButtonFace(size);
    const QSize fitted = picture.size().scaled(face.size().toSize(), Qt::KeepAspectRatio);
    QImage scaled = picture.scaled(fitted * DrawingScale(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(DrawingScale());
    QImage image = NewImage(size);
    QPainter painter(&image);
    const QPointF offset((face.width() - fitted.width()) / 2, (face.height() - fitted.height()) / 2);
    painter.drawImage(QPointF(std::round(offset.x()), std::round(offset.y())), scaled);
    return image;
}

} // namespace

FlagPainter::FlagPainter() {
    hasEmojiFont_ = QFontDatabase::families().contains(kEmojiFamily);
    if (!hasEmojiFont_) {
        return;
    }
    emojiFont_ = QFont(kEmojiFamily);
    emojiFont_.setPixelSize(kEmojiPixelSize);
    unknownFlagGlyph_ = GlyphOf(RegionalIndicatorPair(kNoRegion));
}

quint32 FlagPainter::GlyphOf(const QString& text) const {
    // A flag is a single glyph from the emoji font itself; anything else
    // (two letters, a fallback font) means the font has no such flag.
    QTextLayout layout(text, emojiFont_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.front().glyphIndexes().size() != 1 ||
        runs.front().rawFont().familyName() != kEmojiFamily) {
        return 0;
    }
    return runs.front().glyphIndexes().front();
}

QImage FlagPainter::EmojiFlag(const QString& code) {
    if (!hasEmojiFont_) {
        return {};
    }
    const QString text = RegionalIndicatorPair(RegionOf(code));
    const quint32 glyph = GlyphOf(text);
    if (glyph == 0 || glyph == unknownFlagGlyph_) {
        return {};
    }
    // Drawn at the font's own bitmap size whatever the drawing scale; the
    // flag is scaled down from there.
    QImage canvas(QSize(kEmojiCanvas, kEmojiCanvas), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        PrepareForDrawing(painter);
        painter.setFont(emojiFont_);
        painter.drawText(canvas.rect(), Qt::AlignCenter, text);
    }
    const QRect bounds = VisibleBounds(canvas);
    if (bounds.isEmpty() || DistinctOpaqueColours(canvas) < kMinimumFlagColours) {
        return {};
    }
    return canvas.copy(bounds);
}

QImage FlagPainter::Flag(const QString& code, QSize size) {
    // Each flag is drawn once for every scale; it is counted once.
    const bool counted = DrawingScale() == 1;
    const QImage flag = EmojiFlag(code);
    if (flag.isNull()) {
        badges_ += counted ? 1 : 0;
        return CodeBadge(code, size);
    }
    emojiFlags_ += counted ? 1 : 0;
    return FitInto(flag, size);
}

QImage CodeBadge(const QString& code, QSize size) {
    QImage image = NewImage(size);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    const QRectF face = ButtonFace(size);
    const QByteArray letters = code.toLatin1();
    const int hash = letters.isEmpty() ? 0 : letters.front() * 31 + letters.back();
    FillRoundedRect(painter, face, kBadgeRadius, kBadgeColours[hash % kBadgeColours.size()]);
    painter.setFont(SansFont(qRound(kBadgeFontToHeight * face.height()) + 1, QFont::Bold));
    painter.setPen(Qt::white);
    painter.drawText(face, Qt::AlignCenter, code.toUpper());
    return image;
}

} // namespace orvane::artwork
