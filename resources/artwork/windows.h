#pragma once

#include "brand.h"

#include <QImage>
#include <QPainter>

namespace orvane::artwork {

// The frame every caption-less window shares: a white title strip with the
// product mark at its left end, a body colour below it and a thin outline.
struct WindowFrame {
    QSize size;
    int stripHeight = 0;
    QPoint markPosition;
    int markSide = 0;
    QColor body;
};

// An opaque window picture with the frame drawn; draw the rest on top and
// finish with DrawWindowOutline so the outline stays on top.
QImage NewWindowPicture(const WindowFrame& frame, Product product);
void DrawWindowOutline(QPainter& painter, QSize size);

// A white rounded input field around the area where an edit control sits.
void DrawInputField(QPainter& painter, const QRect& field, qreal radius = 6.0);

} // namespace orvane::artwork
