/*
 * Paints the product tiles, the icons made from them and the wordmark. DrawProductMark lays down
 * the gradient tile first and then the product's glyph on top, with positions and sizes taken as
 * fractions of the tile, so one routine serves small and large icons. ApplicationIcon supplies the
 * canvas and a small margin around that mark.
 */
#include "brand.h"

#include "glyphs.h"
#include "style.h"

#include <QFontMetricsF>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>

namespace orvane::artwork {

namespace {

// This and the constants below are fractions of the tile's width or height; kIconInset is a
// fraction of the icon's side.
constexpr qreal kTileRadius = 0.22;
constexpr qreal kPlaneFraction = 0.56;
constexpr qreal kDocumentWidth = 0.44;
constexpr qreal kDocumentHeight = 0.56;
constexpr qreal kUpdateFraction = 0.54;
constexpr qreal kUpdateStroke = 0.075;
constexpr qreal kIconInset = 0.03;

struct TileColors {
    QColor top;
    QColor bottom;
};

// LumioUi leaves the switch for the final return, so a value comes back on every path.
TileColors TileColorsOf(Product product) {
    switch (product) {
    case Product::NorvikUi:
        return {QColor(0x2A, 0xB3, 0xA3), colors::kTealDark};
    case Product::Tidewatch:
        return {QColor(0x2F, 0x55, 0x85), QColor(0x17, 0x2D, 0x4A)};
    case Product::LumioUi:
        break;
    }
    return {QColor(0x45, 0x97, 0xF0), QColor(0x1E, 0x62, 0xC0)};
}

// In a 100x100 tile at the origin, fractions 0.44 and 0.56 give a 44x56 box at (28, 22).
QRectF CenteredBox(const QRectF& tile, qreal widthFraction, qreal heightFraction) {
    const QSizeF size(widthFraction * tile.width(), heightFraction * tile.height());
    return QRectF(tile.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

} // namespace

void DrawProductMark(QPainter& painter, const QRectF& tile, Product product) {
    const TileColors tileColors = TileColorsOf(product);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0.0, tileColors.top);
    gradient.setColorAt(1.0, tileColors.bottom);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    const qreal radius = kTileRadius * tile.width();
    painter.drawRoundedRect(tile, radius, radius);
    painter.restore();

    switch (product) {
    case Product::LumioUi: {
        // The plane sits a little left and low so it looks like it is climbing.
        QRectF box = CenteredBox(tile, kPlaneFraction, kPlaneFraction);
        box.translate(-0.03 * tile.width(), 0.02 * tile.height());
        DrawPaperPlaneGlyph(painter, box, Qt::white, QColor(0xC9, 0xDE, 0xF8));
        break;
    }
    case Product::NorvikUi: {
        // The front page is placed relative to the back one. In a 100x100 tile the back page
        // starts at (35, 17) and the front one at (23, 27), so the pair stays roughly centred.
        const QRectF back = CenteredBox(tile, kDocumentWidth, kDocumentHeight)
                                .translated(0.07 * tile.width(), -0.05 * tile.height());
        const QRectF front = back.translated(-0.12 * tile.width(), 0.10 * tile.height());
        // The opacity must be undone before the front page is drawn, or the back page would show
        // through it.
        painter.save();
        painter.setOpacity(0.45);
        DrawDocumentGlyph(painter, back, Qt::white, Qt::white);
        painter.restore();
        DrawDocumentGlyph(painter, front, Qt::white, colors::kTeal);
        break;
    }
    case Product::Tidewatch:
        // The lower limit takes over for tiles under about 17 pixels: at 16 the fraction gives
        // 1.2, and 1.3 is used.
        DrawUpdateGlyph(painter, CenteredBox(tile, kUpdateFraction, kUpdateFraction), Qt::white,
                        std::max(1.3, kUpdateStroke * tile.width()));
        break;
    }
}

QImage ApplicationIcon(Product product, int side) {
    QImage image = NewImage(QSize(side, side));
    QPainter painter(&image);
    PrepareForDrawing(painter);
    // Rounding down keeps the tile's edges on whole pixels: side 16 gives inset 0, 48 gives 1 and
    // 256 gives 7.
    const qreal inset = std::floor(kIconInset * side);
    DrawProductMark(painter, QRectF(inset, inset, side - 2 * inset, side - 2 * inset), product);
    return image;
}

void DrawWordmark(QPainter& painter, const QPointF& topLeft, int pixelSize) {
    QFont font = SansFont(pixelSize, QFont::Bold);
    font.setLetterSpacing(QFont::PercentageSpacing, 102);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(colors::kNavy);
    // drawText places the baseline, so the ascent is added to bring the top of the text to
    // topLeft.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), QStringLiteral("Orvane"));
    painter.restore();
}

} // namespace orvane::artwork
