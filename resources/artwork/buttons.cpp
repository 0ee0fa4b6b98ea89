/*
 * Renders button faces and icons, one image per call for one size and state. The image functions
 * share a course: make the canvas, prepare the painter, take the face from ButtonFace, paint the
 * background if there is one, and hand a box and colour to the GlyphPainter callback. Glyph and
 * font sizes follow from the face, not from the whole image. Chevron, DoubleChevron and Arrow
 * adapt the direction-taking glyph functions to that callback type.
 */
#include "buttons.h"

#include <QFontMetricsF>

#include <algorithm>

namespace orvane::artwork {

namespace {

// The radius and the gaps are fixed lengths; the other constants here are fractions of the face
// height.
constexpr qreal kTextButtonRadius = 8.0;
constexpr qreal kCaptionToHeight = 0.38;
constexpr qreal kGlyphGap = 8.0;
constexpr qreal kCaptionGlyphSize = 0.42;
constexpr qreal kPillFontToHeight = 0.44;
constexpr qreal kPillGlyphSize = 0.30;
constexpr qreal kPillGap = 4.0;

struct Look {
    QColor fill;
    QColor border;
    QColor glyph;
};

QColor ToneColor(Tone tone) {
    return tone == Tone::Danger ? colors::kDanger : colors::kAccent;
}

QColor TonePressed(Tone tone) {
    return tone == Tone::Danger ? colors::kDangerPressed : colors::kAccentPressed;
}

QColor ToneTint(Tone tone) {
    return tone == Tone::Danger ? colors::kDangerTint : colors::kAccentTint;
}

// In the standard state a danger button shows the neutral icon colour, so its danger colours
// appear only on hover or press. An accent button carries the accent colour from the start.
Look IconButtonLook(ButtonState state, Tone tone) {
    switch (state) {
    case ButtonState::Hover:
        return {ToneTint(tone), ToneColor(tone), ToneColor(tone)};
    case ButtonState::Pressed:
        return {TonePressed(tone), TonePressed(tone), Qt::white};
    case ButtonState::Standard:
        break;
    }
    const QColor glyph = tone == Tone::Danger ? colors::kIcon : colors::kAccent;
    return {colors::kCard, colors::kFieldBorder, glyph};
}

QColor TextButtonFill(ButtonState state) {
    switch (state) {
    case ButtonState::Hover:
        return colors::kAccentHover;
    case ButtonState::Pressed:
        return colors::kAccentPressed;
    case ButtonState::Standard:
        break;
    }
    return colors::kAccent;
}

// The shorter edge sets the side, so the glyph fits wide and tall faces alike: a 40x24 face with
// fraction 0.5 gives a 12x12 box at (14, 6).
QRectF CenteredSquare(const QRectF& face, qreal fraction) {
    const qreal side = fraction * std::min(face.width(), face.height());
    return QRectF(face.center().x() - side / 2, face.center().y() - side / 2, side, side);
}

} // namespace

QImage TextButton(QSize size, const QString& caption, ButtonState state, const GlyphPainter& glyph) {
    QImage image = NewImage(size);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    const QRectF face = ButtonFace(size);
    FillRoundedRect(painter, face, kTextButtonRadius, TextButtonFill(state));

    const QFont font = SansFont(qRound(kCaptionToHeight * face.height()), QFont::Bold);
    const QFontMetricsF metrics(font);
    const qreal captionWidth = metrics.horizontalAdvance(caption);
    // An empty std::function tests false, and calling it would throw, so a button without a glyph
    // reserves no room and skips the call below.
    const qreal glyphSide = glyph ? kCaptionGlyphSize * face.height() : 0.0;
    const qreal groupWidth = captionWidth + (glyph ? glyphSide + kGlyphGap : 0.0);
    // Glyph, gap and caption are centred as one group. With a face 40 high and a caption 60 wide,
    // the group is 16.8 + 8 + 60 = 84.8 wide and starts 42.4 left of the centre.
    qreal x = face.center().x() - groupWidth / 2;
    if (glyph) {
        const QRectF box(x, face.center().y() - glyphSide / 2, glyphSide, glyphSide);
        glyph(painter, box, Qt::white, 2.0);
        x += glyphSide + kGlyphGap;
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Centres the span from ascent to descent, not the baseline. With ascent 15, descent 5 and the
    // centre at 20, the baseline is 25 and the text spans 10 to 30.
    const qreal baseline = face.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(x, baseline), caption);
    return image;
}

// The glyph is called without a check, so unlike in TextButton it must not be empty.
QImage RoundIconButton(QSize size, ButtonState state, Tone tone, qreal glyphFraction,
                       const GlyphPainter& glyph) {
    QImage image = NewImage(size);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    const QRectF face = ButtonFace(size);
    const Look look = IconButtonLook(state, tone);
    painter.setPen(QPen(look.border, 1.0));
    painter.setBrush(look.fill);
    painter.drawEllipse(CrispRect(face));
    // Lines grow with the button, but faces narrower than 22.5 keep 1.5 so the icon does not turn
    // faint; a face 30 wide gets 2.
    const qreal stroke = std::max(1.5, face.width() / 15.0);
    glyph(painter, CenteredSquare(face, glyphFraction), look.glyph, stroke);
    return image;
}

QImage SquareIconButton(QSize size, ButtonState state, qreal radius, qreal glyphFraction,
                        const GlyphPainter& glyph) {
    QImage image = NewImage(size);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    const QRectF face = ButtonFace(size);
    // The tone is fixed to Accent, so this shape has no danger form.
    const Look look = IconButtonLook(state, Tone::Accent);
    OutlineRoundedRect(painter, face, radius, look.fill, look.border);
    const qreal stroke = std::max(1.5, face.width() / 16.0);
    glyph(painter, CenteredSquare(face, glyphFraction), look.glyph, stroke);
    return image;
}

QImage BareIconButton(QSize size, ButtonState state, Tone tone, qreal glyphFraction,
                      const GlyphPainter& glyph) {
    QImage image = NewImage(size);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    const QRectF face = ButtonFace(size);
    QColor glyphColor = colors::kIcon;
    // The standard state paints no disc and leaves the background transparent, so the strip or row
    // beneath shows through.
    if (state != ButtonState::Standard) {
        const bool pressed = state == ButtonState::Pressed;
        painter.setPen(Qt::NoPen);
        // The pressed disc takes the plain tone colour, not the darker pressed shade that
        // IconButtonLook uses.
        painter.setBrush(pressed ? ToneColor(tone) : ToneTint(tone));
        painter.drawEllipse(face);
        glyphColor = pressed ? QColor(Qt::white) : ToneColor(tone);
    }
    const qreal stroke = std::max(1.2, face.width() / 9.0);
    glyph(painter, CenteredSquare(face, glyphFraction), glyphColor, stroke);
    return image;
}

QImage PillButton(QSize size, const QString& caption, const QColor& color, const GlyphPainter& glyph) {
    QImage image = NewImage(size);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    const QRectF face = ButtonFace(size);
    // A radius of half the height turns both ends into half circles. The same colour then serves
    // for outline, glyph and caption.
    OutlineRoundedRect(painter, face, face.height() / 2, colors::kCard, color);

    const QFont font = SansFont(qRound(kPillFontToHeight * face.height()), QFont::Bold);
    const QFontMetricsF metrics(font);
    // A face 20 high gives a 9 pixel font and a 6 pixel glyph. As in TextButton, the whole group
    // is centred, but here the glyph is required.
    const qreal glyphSide = kPillGlyphSize * face.height();
    const qreal groupWidth = glyphSide + kPillGap + metrics.horizontalAdvance(caption);
    const qreal x = face.center().x() - groupWidth / 2;
    glyph(painter, QRectF(x, face.center().y() - glyphSide / 2, glyphSide, glyphSide), color, 1.6);
    painter.setFont(font);
    painter.setPen(color);
    const qreal baseline = face.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(x + glyphSide + kPillGap, baseline), caption);
    return image;
}

QImage LineIcon(QSize size, qreal glyphFraction, const QColor& color, qreal stroke,
                const GlyphPainter& glyph) {
    QImage image = NewImage(size);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    // No face is painted, yet the box still comes from ButtonFace, so the icon lines up with real
    // buttons of the same size.
    glyph(painter, CenteredSquare(ButtonFace(size), glyphFraction), color, stroke);
    return image;
}

// The direction is captured by value, so the returned painter stays valid after this call has
// ended.
GlyphPainter Chevron(Direction direction) {
    return [direction](QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
        DrawChevronGlyph(painter, box, direction, color, stroke);
    };
}

GlyphPainter DoubleChevron(Direction direction) {
    return [direction](QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
        DrawDoubleChevronGlyph(painter, box, direction, color, stroke);
    };
}

GlyphPainter Arrow(Direction direction) {
    return [direction](QPainter& painter, const QRectF& box, const QColor& color, qreal stroke) {
        DrawArrowGlyph(painter, box, direction, color, stroke);
    };
}

} // namespace orvane::artwork
