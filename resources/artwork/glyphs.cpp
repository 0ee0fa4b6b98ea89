/*
 * Draws the line and solid glyphs used on buttons and product marks, as vector shapes laid out in
 * fractions of a given box, so they scale with it. Outlined glyphs build a path and pass it to
 * StrokePath; solid ones set their own brush and switch the pen off. Glyphs with a direction are
 * described pointing up and turned by TurnTowards before drawing. Painter changes are wrapped in
 * save and restore, so a caller gets its pen, brush and transform back.
 */
#include "glyphs.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane::artwork {

namespace {

// A point given as fractions of the box.
QPointF At(const QRectF& box, qreal fx, qreal fy) {
    // Fractions outside 0 to 1 are not clipped; DrawUpdateGlyph uses 1.02 for a control point.
    return QPointF(box.left() + fx * box.width(), box.top() + fy * box.height());
}

// fw and fh are a size, not the far corner: 0.30 with width 0.40 ends at 0.70.
QRectF SubRect(const QRectF& box, qreal fx, qreal fy, qreal fw, qreal fh) {
    return QRectF(At(box, fx, fy), QSizeF(fw * box.width(), fh * box.height()));
}

// Round caps reach half the stroke beyond the end points, so a line ending on the box edge spills
// over by that much. Callers leave room for it around the box.
QPen RoundPen(const QColor& color, qreal stroke) {
    return QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Rotates a shape drawn pointing up into the wanted direction.
void TurnTowards(QPainter& painter, const QRectF& box, Direction direction) {
    // This changes the painter's transform and does not undo it, so callers must save before and
    // restore after. The box should be square, because a quarter turn of an oblong one would leave
    // its bounds.
    qreal degrees = 0;
    switch (direction) {
    case Direction::Up:
        return;
    case Direction::Down:
        degrees = 180;
        break;
    case Direction::Left:
        degrees = -90;
        break;
    case Direction::Right:
        degrees = 90;
        break;
    }
    // Qt applies the last call to the points first: they move to the origin, turn, and move back.
    // Positive angles turn clockwise on screen, so in a 20x20 box Right takes a tip at (10, 5) to
    // (15, 10).
    painter.translate(box.center());
    painter.rotate(degrees);
    painter.translate(-box.center());
}

void StrokePath(QPainter& painter, const QPainterPath& path, const QColor& color, qreal stroke) {
    painter.save();
    painter.setPen(RoundPen(color, stroke));
    // Without this, a brush left set by the caller would fill the area enclosed by the path, even
    // an open one.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace

void DrawMinusGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    QPainterPath path;
    path.moveTo(At(box, 0.0, 0.5));
    path.lineTo(At(box, 1.0, 0.5));
    StrokePath(painter, path, color, stroke);
}

void DrawCrossGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    QPainterPath path;
    path.moveTo(At(box, 0.0, 0.0));
    path.lineTo(At(box, 1.0, 1.0));
    // A second moveTo starts a separate stroke; a lineTo here would join the two diagonals along
    // the edge.
    path.moveTo(At(box, 1.0, 0.0));
    path.lineTo(At(box, 0.0, 1.0));
    StrokePath(painter, path, color, stroke);
}

void DrawPlusGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    QPainterPath path;
    path.moveTo(At(box, 0.0, 0.5));
    path.lineTo(At(box, 1.0, 0.5));
    path.moveTo(At(box, 0.5, 0.0));
    path.lineTo(At(box, 0.5, 1.0));
    StrokePath(painter, path, color, stroke);
}

void DrawChevronGlyph(QPainter& painter, const QRectF& box, Direction direction, const QColor& color,
                      qreal stroke) {
    painter.save();
    TurnTowards(painter, box, direction);
    QPainterPath path;
    // The shape spans 0.25 to 0.75 of the height, so its middle is the centre of the turn and it
    // stays centred in each direction.
    path.moveTo(At(box, 0.0, 0.75));
    path.lineTo(At(box, 0.5, 0.25));
    path.lineTo(At(box, 1.0, 0.75));
    StrokePath(painter, path, color, stroke);
    painter.restore();
}

void DrawDoubleChevronGlyph(QPainter& painter, const QRectF& box, Direction direction, const QColor& color,
                            qreal stroke) {
    painter.save();
    TurnTowards(painter, box, direction);
    QPainterPath path;
    // Two chevrons, each half the box high, stacked so that together they fill the box from top to
    // bottom.
    path.moveTo(At(box, 0.0, 0.5));
    path.lineTo(At(box, 0.5, 0.0));
    path.lineTo(At(box, 1.0, 0.5));
    path.moveTo(At(box, 0.0, 1.0));
    path.lineTo(At(box, 0.5, 0.5));
    path.lineTo(At(box, 1.0, 1.0));
    StrokePath(painter, path, color, stroke);
    painter.restore();
}

void DrawArrowGlyph(QPainter& painter, const QRectF& box, Direction direction, const QColor& color,
                    qreal stroke) {
    painter.save();
    TurnTowards(painter, box, direction);
    QPainterPath path;
    path.moveTo(At(box, 0.5, 1.0));
    path.lineTo(At(box, 0.5, 0.0));
    // The head is one continuous stroke through the tip, which gives it a round join where the
    // shaft ends.
    path.moveTo(At(box, 0.1, 0.4));
    path.lineTo(At(box, 0.5, 0.0));
    path.lineTo(At(box, 0.9, 0.4));
    StrokePath(painter, path, color, stroke);
    painter.restore();
}

void DrawTriangleGlyph(QPainter& painter, const QRectF& box, Direction direction, const QColor& color) {
    painter.save();
    TurnTowards(painter, box, direction);
    // With no outline the triangle keeps its exact size, which is why this glyph takes no stroke
    // width.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF{At(box, 0.0, 0.78), At(box, 0.5, 0.22), At(box, 1.0, 0.78)});
    painter.restore();
}

void DrawKeyGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    // A round bow on the left, the shaft to the right with two teeth.
    QPainterPath path;
    // The bow is centred at 0.22 + 0.28 = 0.5 of the height, where the shaft leaves its right
    // edge.
    const QRectF bow = SubRect(box, 0.0, 0.22, 0.44, 0.56);
    path.addEllipse(bow);
    path.moveTo(At(box, 0.44, 0.5));
    path.lineTo(At(box, 1.0, 0.5));
    path.moveTo(At(box, 0.78, 0.5));
    path.lineTo(At(box, 0.78, 0.74));
    path.moveTo(At(box, 0.94, 0.5));
    path.lineTo(At(box, 0.94, 0.68));
    StrokePath(painter, path, color, stroke);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // StrokePath leaves the bow unfilled, so the dot in its middle needs a pass of its own.
    // drawEllipse takes radii here, hence the halves.
    const qreal hole = 0.14 * box.width();
    painter.drawEllipse(bow.center(), hole / 2, hole / 2);
    painter.restore();
}

void DrawPersonGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    QPainterPath path;
    path.addEllipse(SubRect(box, 0.30, 0.02, 0.40, 0.40));
    path.moveTo(At(box, 0.06, 0.98));
    // The shoulders do not reach their control points at 0.62: the curve peaks at 0.71, well clear
    // of the head, which ends at 0.42.
    path.cubicTo(At(box, 0.06, 0.62), At(box, 0.94, 0.62), At(box, 0.94, 0.98));
    StrokePath(painter, path, color, stroke);
}

void DrawPeopleGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    // A person in front, a second one half hidden behind on the right.
    QPainterPath back;
    // arcTo first draws a line from the current point to the start of the arc, so the path begins
    // close to it; from a fresh path that line would come from the origin.
    back.moveTo(At(box, 0.66, 0.08));
    // Qt counts angles counterclockwise from three o'clock, and a negative sweep runs clockwise.
    // The arc goes from just left of the top, round the right side, to the lower left, and stays
    // open towards the person in front.
    back.arcTo(SubRect(box, 0.52, 0.08, 0.32, 0.32), 110, -250);
    back.moveTo(At(box, 0.76, 0.56));
    back.cubicTo(At(box, 0.92, 0.58), At(box, 1.0, 0.70), At(box, 1.0, 0.90));
    StrokePath(painter, back, color, stroke);
    QPainterPath front;
    front.addEllipse(SubRect(box, 0.10, 0.14, 0.36, 0.36));
    front.moveTo(At(box, 0.0, 0.98));
    front.cubicTo(At(box, 0.0, 0.66), At(box, 0.56, 0.66), At(box, 0.56, 0.98));
    StrokePath(painter, front, color, stroke);
}

void DrawBuildingGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    QPainterPath path;
    // The tall block; the next stroke adds a lower wing that shares its right wall at 0.64, and
    // the last one is the ground line.
    path.addRect(SubRect(box, 0.12, 0.06, 0.52, 0.92));
    path.moveTo(At(box, 0.64, 0.36));
    path.lineTo(At(box, 0.90, 0.36));
    path.lineTo(At(box, 0.90, 0.98));
    path.moveTo(At(box, 0.0, 0.98));
    path.lineTo(At(box, 1.0, 0.98));
    StrokePath(painter, path, color, stroke);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Both window sides come from the box width, so the windows stay square in an oblong box.
    const qreal window = 0.11 * box.width();
    for (qreal fy : {0.22, 0.44, 0.66}) {
        for (qreal fx : {0.26, 0.44}) {
            painter.drawRect(QRectF(At(box, fx, fy), QSizeF(window, window)));
        }
    }
    painter.restore();
}

void DrawAddressBookGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    QPainterPath book;
    book.addRoundedRect(SubRect(box, 0.12, 0.0, 0.76, 1.0), 0.12 * box.width(), 0.12 * box.width());
    // The index tabs on the spine.
    for (qreal fy : {0.22, 0.5, 0.78}) {
        // Each tab starts outside the cover, whose left edge is at 0.12, and ends inside it.
        book.moveTo(At(box, 0.0, fy));
        book.lineTo(At(box, 0.22, fy));
    }
    StrokePath(painter, book, color, stroke);
    QPainterPath person;
    person.addEllipse(SubRect(box, 0.39, 0.20, 0.26, 0.26));
    person.moveTo(At(box, 0.30, 0.78));
    person.cubicTo(At(box, 0.30, 0.52), At(box, 0.74, 0.52), At(box, 0.74, 0.78));
    // The figure is much smaller than the book, so a thinner line keeps it from closing up.
    StrokePath(painter, person, color, stroke * 0.85);
}

void DrawKeypadGlyph(QPainter& painter, const QRectF& box, const QColor& color) {
    // Three rows of three keys and the zero below, as on a telephone. The
    // keys are whole-pixel squares so the small icon stays crisp.
    constexpr int kColumns = 3;
    constexpr int kRows = 4;
    // In a 20x20 box the key is 3, the column step 8 and the row step 5, which puts keys at x 1, 9
    // and 17 and at y 1, 6, 11 and 16. Below a width of 12 the minimum of 2 applies.
    const qreal key = std::max(2.0, std::floor(box.width() / 6));
    const qreal columnStep = std::floor((box.width() - key) / (kColumns - 1));
    const qreal rowStep = std::floor((box.height() - key) / (kRows - 1));
    const qreal left = std::round(box.center().x() - (columnStep * (kColumns - 1) + key) / 2);
    const qreal top = std::round(box.center().y() - (rowStep * (kRows - 1) + key) / 2);
    painter.save();
    // The edges lie on whole pixels, and smoothing could only blur them if the painter is shifted
    // by a fraction.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const bool zeroRow = row == kRows - 1;
            // The last row keeps just its middle column, 3 / 2 = 1, which makes ten keys in all.
            if (zeroRow && column != kColumns / 2) {
                continue;
            }
            painter.drawRect(QRectF(left + column * columnStep, top + row * rowStep, key, key));
        }
    }
    painter.restore();
}

void DrawMagnifierGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    QPainterPath path;
    path.addEllipse(SubRect(box, 0.0, 0.0, 0.68, 0.68));
    // The lens has its centre and radius at 0.34, so its rim crosses the diagonal at about 0.58.
    // The handle starts just beyond, and the line width closes the gap.
    path.moveTo(At(box, 0.60, 0.60));
    path.lineTo(At(box, 0.96, 0.96));
    StrokePath(painter, path, color, stroke);
}

void DrawPaperPlaneGlyph(QPainter& painter, const QRectF& box, const QColor& color, const QColor& shade) {
    const QPointF nose = At(box, 1.0, 0.06);
    const QPointF wing = At(box, 0.0, 0.44);
    const QPointF fold = At(box, 0.40, 0.60);
    const QPointF tail = At(box, 0.56, 0.98);
    const QPointF keel = At(box, 0.44, 0.72);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF{wing, nose, fold});
    // Both wings share the edge from fold to nose, so they read as one sheet creased there.
    painter.drawPolygon(QPolygonF{fold, nose, tail});
    // The shaded sliver has to come last, because it lies over part of the lower wing along the
    // crease.
    painter.setBrush(shade);
    painter.drawPolygon(QPolygonF{fold, nose, keel});
    painter.restore();
}

void DrawDocumentGlyph(QPainter& painter, const QRectF& box, const QColor& page, const QColor& lines) {
    // Taken from the width for both directions, so the corner is cut at 45 degrees whatever the
    // page's proportions.
    const qreal corner = 0.30 * box.width();
    QPainterPath sheet;
    sheet.moveTo(box.topLeft());
    sheet.lineTo(box.right() - corner, box.top());
    sheet.lineTo(box.right(), box.top() + corner);
    sheet.lineTo(box.bottomRight());
    sheet.lineTo(box.bottomLeft());
    sheet.closeSubpath();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(page);
    painter.drawPath(sheet);
    QPainterPath fold;
    // The flap is the triangle just inside the cut. It is painted after the page because its
    // colour is translucent and blends with the page colour.
    fold.moveTo(box.right() - corner, box.top());
    fold.lineTo(box.right() - corner, box.top() + corner);
    fold.lineTo(box.right(), box.top() + corner);
    fold.closeSubpath();
    QColor foldColor = lines;
    foldColor.setAlphaF(0.35);
    painter.setBrush(foldColor);
    painter.drawPath(fold);
    painter.setPen(QPen(lines, 0.07 * box.width(), Qt::SolidLine, Qt::RoundCap));
    const qreal left = box.left() + 0.2 * box.width();
    const std::array<qreal, 4> rows{0.46, 0.60, 0.74, 0.88};
    // The last row stops at 0.56, like the short final line of a paragraph.
    const std::array<qreal, 4> ends{0.80, 0.80, 0.80, 0.56};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const qreal y = box.top() + rows[i] * box.height();
        painter.drawLine(QPointF(left, y), QPointF(box.left() + ends[i] * box.width(), y));
    }
    painter.restore();
}

void DrawUpdateGlyph(QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
    // A down arrow into a gentle wave: a new version arriving.
    QPainterPath arrow;
    arrow.moveTo(At(box, 0.5, 0.0));
    arrow.lineTo(At(box, 0.5, 0.58));
    arrow.moveTo(At(box, 0.24, 0.34));
    arrow.lineTo(At(box, 0.5, 0.60));
    arrow.lineTo(At(box, 0.76, 0.34));
    StrokePath(painter, arrow, color, stroke);
    QPainterPath wave;
    wave.moveTo(At(box, 0.0, 0.88));
    // At 0.375 the control points on either side lie on one straight line, so the wave passes from
    // crest to trough without a kink.
    wave.cubicTo(At(box, 0.12, 0.74), At(box, 0.26, 0.74), At(box, 0.375, 0.88));
    // The control points at 1.02 lie below the box, but the curve itself goes down only to about
    // 0.985.
    wave.cubicTo(At(box, 0.49, 1.02), At(box, 0.63, 1.02), At(box, 0.75, 0.88));
    wave.cubicTo(At(box, 0.82, 0.80), At(box, 0.92, 0.78), At(box, 1.0, 0.84));
    StrokePath(painter, wave, color, stroke);
}

} // namespace orvane::artwork
