/*
 * Draws the parts shared by the window pictures: the opaque frame with its strip and mark, the
 * outer outline and the input fields.
 */
#include "windows.h"

#include "style.h"

namespace orvane::artwork {

QImage NewWindowPicture(const WindowFrame& frame, Product product) {
    QImage image = NewOpaqueImage(frame.size, frame.body);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    painter.fillRect(QRect(0, 0, frame.size.width(), frame.stripHeight), colors::kCard);
    // The separator takes the first row below the strip: a strip 24 high fills rows 0 to 23 and
    // the line lies on row 24.
    DrawHorizontalLine(painter, 0, frame.size.width(), frame.stripHeight, colors::kSeparator);
    DrawProductMark(painter, QRectF(frame.markPosition, QSizeF(frame.markSide, frame.markSide)), product);
    return image;
}

void DrawWindowOutline(QPainter& painter, QSize size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colors::kWindowBorder, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The stroke adds one pixel to the right and bottom, so the smaller size keeps it within the
    // picture.
    painter.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
    painter.restore();
}

void DrawInputField(QPainter& painter, const QRect& field, qreal radius) {
    OutlineRoundedRect(painter, QRectF(field), radius, colors::kCard, colors::kFieldBorder);
}

} // namespace orvane::artwork
