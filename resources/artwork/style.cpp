/*
 * Provides the drawing basics the picture makers share: blank images, fonts, crisp outlines, lines
 * and cards. A file-wide drawing scale decides how many pixels a new image gets, and
 * ScopedDrawingScale changes it for a while and then puts the old value back. Painters work in
 * logical units at either scale, because each image carries the scale as its device pixel ratio.
 * The shape helpers save and restore the painter, so the caller's pen, brush and hints survive
 * them.
 */
#include "style.h"

#include <QPainterPath>
#include <QStringList>

namespace orvane::artwork {

namespace {

constexpr int kShadowSteps = 4;
constexpr int kShadowStartAlpha = 18;
constexpr qreal kShadowDrop = 1.5;

int drawingScale = 1;

QImage NewScaledImage(QSize size) {
    // At scale 2 a 64x32 picture gets 128x64 pixels and a ratio of 2, so painting still uses 64x32
    // coordinates. The pixels start uninitialised, which is why both callers fill the image at
    // once.
    QImage image(size * drawingScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(drawingScale);
    return image;
}

} // namespace

int DrawingScale() {
    return drawingScale;
}

ScopedDrawingScale::ScopedDrawingScale(int scale) : previous_(drawingScale) {
    drawingScale = scale;
}

ScopedDrawingScale::~ScopedDrawingScale() {
    // Restoring the saved value rather than 1 lets scopes nest.
    drawingScale = previous_;
}

QImage NewImage(QSize size) {
    QImage image = NewScaledImage(size);
    image.fill(Qt::transparent);
    return image;
}

QImage NewOpaqueImage(QSize size, const QColor& fill) {
    QImage image = NewScaledImage(size);
    image.fill(fill);
    return image;
}

void PrepareForDrawing(QPainter& painter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
}

QRectF ButtonFace(QSize size) {
    return QRectF(0, 0, size.width() - 1, size.height() - 1);
}

QFont SansFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    // A size in pixels keeps text independent of the screen's dots per inch.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QRectF CrispRect(const QRectF& rect) {
    // A pen 1 unit wide reaches half a unit to each side, so the half-unit inset keeps the whole
    // stroke inside rect.
    return rect.adjusted(0.5, 0.5, -0.5, -0.5);
}

void FillRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void OutlineRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                        const QColor& border) {
    painter.save();
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(CrispRect(rect), radius, radius);
    painter.restore();
}

void DrawHorizontalLine(QPainter& painter, qreal x1, qreal x2, qreal y, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color, 1.0));
    // The far end is exclusive: x1 = 0 and x2 = 192 draw from 0 to 191.
    painter.drawLine(QPointF(x1, y), QPointF(x2 - 1, y));
    painter.restore();
}

void DrawVerticalLine(QPainter& painter, qreal x, qreal y1, qreal y2, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color, 1.0));
    painter.drawLine(QPointF(x, y1), QPointF(x, y2 - 1));
    painter.restore();
}

void DrawCardShadow(QPainter& painter, const QRectF& card, qreal radius) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (int step = 1; step <= kShadowSteps; ++step) {
        // Integer division fades the rings with alphas 18, 9, 6 and 4.
        QColor shade(0x1F, 0x3A, 0x5F, kShadowStartAlpha / step);
        painter.setPen(QPen(shade, 1.0));
        // Each ring grows by one unit per step and the whole ring sits 1.5 lower, so the first
        // ring's top falls inside the card.
        const QRectF ring = CrispRect(card.adjusted(-step, -step + kShadowDrop, step, step + kShadowDrop));
        painter.drawRoundedRect(ring, radius + step, radius + step);
    }
    painter.restore();
}

void DrawCard(QPainter& painter, const QRectF& card, qreal radius) {
    // The shadow has to come first, since the card's fill covers the ring parts that lie inside
    // it.
    DrawCardShadow(painter, card, radius);
    OutlineRoundedRect(painter, card, radius, colors::kCard, colors::kCardBorder);
}

} // namespace orvane::artwork
