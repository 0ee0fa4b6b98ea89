#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace orvane::artwork {

enum class Direction { Up, Down, Left, Right };

// Simple line icons. Each draws inside `box`, scaled to it; `stroke` is the
// line width in pixels.
void DrawMinusGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);
void DrawCrossGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);
void DrawPlusGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);
void DrawChevronGlyph(QPainter& painter, const QRectF& box, Direction direction, const QColor& color,
                      qreal stroke);
void DrawDoubleChevronGlyph(QPainter& painter, const QRectF& box, Direction direction, const QColor& color,
                            qreal stroke);
void DrawArrowGlyph(QPainter& painter, const QRectF& box, Direction direction, const QColor& color,
                    qreal stroke);
void DrawTriangleGlyph(QPainter& painter, const QRectF& box, Direction direction, const QColor& color);
void DrawKeyGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);
void DrawPersonGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);
void DrawPeopleGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);
void DrawBuildingGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);
void DrawAddressBookGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);
void DrawKeypadGlyph(QPainter& painter, const QRectF& box, const QColor& color);
void DrawMagnifierGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);

// Filled marks: the paper plane of the brand (its lower fold in `shade`), a
// page with a folded corner and text lines, a download arrow over a wave.
void DrawPaperPlaneGlyph(QPainter& painter, const QRectF& box, const QColor& color, const QColor& shade);
void DrawDocumentGlyph(QPainter& painter, const QRectF& box, const QColor& page, const QColor& lines);
void DrawUpdateGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke);

} // namespace orvane::artwork
