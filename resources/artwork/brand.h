#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace orvane::artwork {

// The three programs share one tile shape; colour and glyph tell them apart.
enum class Product { LumioUi, NorvikUi, Tidewatch };

// The product mark: a rounded tile with the product's glyph, filling `tile`.
void DrawProductMark(QPainter& painter, const QRectF& tile, Product product);

// The application icon: the product mark on a transparent square.
QImage ApplicationIcon(Product product, int side);

// The word "Orvane" with its top-left corner at `topLeft`.
void DrawWordmark(QPainter& painter, const QPointF& topLeft, int pixelSize);

} // namespace orvane::artwork
