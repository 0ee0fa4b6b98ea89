#pragma once

#include "glyphs.h"
#include "style.h"

#include <QImage>
#include <QString>

#include <functional>

namespace orvane::artwork {

// Draws a glyph into a box in a colour with a line width.
using GlyphPainter = std::function<void(QPainter&, const QRectF&, const QColor&, qreal)>;

// The accent family for ordinary actions, the danger family for removing.
enum class Tone { Accent, Danger };

// A filled accent button with its caption (and an optional glyph before it).
QImage TextButton(QSize size, const QString& caption, ButtonState state, const GlyphPainter& glyph = {});

// A round button with a line icon: outlined when standard, tinted on hover,
// filled when pressed.
QImage RoundIconButton(QSize size, ButtonState state, Tone tone, qreal glyphFraction,
                       const GlyphPainter& glyph);

// The same in a rounded square.
QImage SquareIconButton(QSize size, ButtonState state, qreal radius, qreal glyphFraction,
                        const GlyphPainter& glyph);

// A tiny button on a title strip or in a list row: a bare glyph when
// standard, a tinted disc behind it on hover, a filled disc when pressed.
QImage BareIconButton(QSize size, ButtonState state, Tone tone, qreal glyphFraction,
                      const GlyphPainter& glyph);

// An outlined pill with a glyph and a short caption, for one-state buttons.
QImage PillButton(QSize size, const QString& caption, const QColor& color, const GlyphPainter& glyph);

// A bare line icon (no button face), inside the button margin.
QImage LineIcon(QSize size, qreal glyphFraction, const QColor& color, qreal stroke,
                const GlyphPainter& glyph);

// Glyph painters for the common shapes.
GlyphPainter Chevron(Direction direction);
GlyphPainter DoubleChevron(Direction direction);
GlyphPainter Arrow(Direction direction);

} // namespace orvane::artwork
