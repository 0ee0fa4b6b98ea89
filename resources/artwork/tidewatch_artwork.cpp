/*
 * Paints the update notification popup as one finished picture and adds it to the set together
 * with the application icon. NotificationSkin starts from an opaque body, then draws the title
 * strip, the message and the outline in that order. The positions are logical pixels within a
 * 192x127 picture. The message is laid out as rich text first, because its height decides where
 * the badge and the text go.
 */
#include "brand.h"
#include "glyphs.h"
#include "program_artwork.h"
#include "style.h"

#include "controls/resource_paths.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextDocument>

#include <cmath>

namespace orvane::artwork {

namespace {

constexpr int kIconId = 128;
constexpr int kSkinId = 129;
constexpr int kIconSide = 64;

constexpr QSize kSkinSize{192, 127};
constexpr int kStripHeight = 24;
constexpr QRectF kStripIcon{5, 4, 16, 16};
constexpr qreal kStripNameX = 26;
constexpr int kStripNameSize = 12;
// The popup closes on a click inside this box (right and bottom exclusive).
constexpr QRect kCloseBox{169, 4, 21, 16};
constexpr qreal kCloseGlyphSide = 6.0;
constexpr qreal kCloseBoxRadius = 3.0;
constexpr qreal kBadgeLeft = 10;
constexpr qreal kBadgeSide = 24;
constexpr qreal kBadgeInset = 6;
constexpr qreal kMessageLeft = 40;
constexpr qreal kMessageWidth = 146;
constexpr int kMessageFontSize = 10;

const QColor kStripColor = colors::kNavy;
const QColor kCloseFill{0x35, 0x56, 0x80};
const QColor kBodyColor{0xF7, 0xF9, 0xFC};

// Each text run names its own colour, so the look does not depend on a palette. The non-breaking
// space keeps the two underlined words on one line.
const QString kMessageHtml = QStringLiteral(
    "<div style=\"color:#1F3A5F\"><b>Update available</b></div>"
    "<div style=\"color:#344A5E; margin-top:2px\">A new version of the Orvane print driver is available. "
    "<span style=\"color:#2A7DE1; text-decoration:underline\">Click&nbsp;here</span> to install it.</div>");

void DrawStrip(QPainter& painter) {
    painter.fillRect(QRect(0, 0, kSkinSize.width(), kStripHeight), kStripColor);
    DrawProductMark(painter, kStripIcon, Product::LumioUi);
    const QFont font = SansFont(kStripNameSize, QFont::Bold);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // drawText takes a baseline, not a top edge. With an ascent of 11 and a descent of 3 the
    // baseline is 12 + 4 = 16, so the text spans 5 to 19, centred on the strip's middle at 12.
    const qreal baseline = kStripHeight / 2.0 + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(kStripNameX, baseline), QStringLiteral("Orvane"));

    FillRoundedRect(painter, QRectF(kCloseBox), kCloseBoxRadius, kCloseFill);
    // Converting to QRectF first gives the true centre, (179.5, 12); QRect's own centre is rounded
    // to whole pixels.
    const QPointF centre = QRectF(kCloseBox).center();
    const QRectF cross(centre.x() - kCloseGlyphSide / 2, centre.y() - kCloseGlyphSide / 2, kCloseGlyphSide,
                       kCloseGlyphSide);
    DrawCrossGlyph(painter, cross, Qt::white, 1.4);
}

QTextDocument* NewMessageDocument(QObject* parent) {
    auto* document = new QTextDocument(parent);
    // Qt's default margin would shift the text and narrow the space left for its lines.
    document->setDocumentMargin(0);
    // Small text reads sharper when snapped to the pixel rows.
    QFont font = SansFont(kMessageFontSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    document->setDefaultFont(font);
    // The fixed width makes the lines wrap, and the document's height follows from that.
    document->setTextWidth(kMessageWidth);
    document->setHtml(kMessageHtml);
    return document;
}

// The badge and the text beside it, centred in the body under the strip.
void DrawMessage(QPainter& painter) {
    // The document is a child of this local object and is deleted with it when the function
    // returns.
    QObject owner;
    QTextDocument* document = NewMessageDocument(&owner);
    const qreal textHeight = document->size().height();
    // The body is 127 - 24 = 103 high. A text height of 50 gives 24 + 26.5 = 50.5, rounded to 51,
    // so the hinted text starts on a whole pixel row.
    const qreal top = std::round(kStripHeight + (kSkinSize.height() - kStripHeight - textHeight) / 2);

    const QRectF badge(kBadgeLeft, top, kBadgeSide, kBadgeSide);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors::kAccentTint);
    painter.drawEllipse(badge);
    painter.restore();
    // An inset of 6 on each side leaves a 12x12 glyph in the 24x24 badge.
    DrawUpdateGlyph(painter, badge.adjusted(kBadgeInset, kBadgeInset, -kBadgeInset, -kBadgeInset),
                    colors::kAccent, 1.6);

    painter.save();
    // The layout draws from the origin, so the painter is moved to the text's corner.
    painter.translate(kMessageLeft, top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, kMessageWidth, textHeight);
    document->documentLayout()->draw(&painter, context);
    painter.restore();
}

QImage NotificationSkin() {
    QImage image = NewOpaqueImage(kSkinSize, kBodyColor);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    DrawStrip(painter);
    DrawMessage(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kStripColor, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The outline goes on last because the strip reaches the picture's edges. A stroked rectangle
    // covers one pixel more than its size, hence the - 1.
    painter.drawRect(QRect(0, 0, kSkinSize.width() - 1, kSkinSize.height() - 1));
    return image;
}

} // namespace

bool MakeTidewatchArtwork(ArtworkSet& set) {
    set.AddImage(kResourceBitmap, kSkinId, NotificationSkin);
    set.AddImage(kResourceIcon, kIconId, [&] { return ApplicationIcon(Product::Tidewatch, kIconSide); });
    return true;
}

} // namespace orvane::artwork
