#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>

namespace orvane::artwork {

// One restrained palette for all three programs.
namespace colors {
inline const QColor kNavy{0x1F, 0x3A, 0x5F};
inline const QColor kSlate{0x34, 0x4A, 0x5E};
inline const QColor kIcon{0x4F, 0x63, 0x78};
inline const QColor kMuted{0x8A, 0x97, 0xA8};
inline const QColor kAccent{0x2A, 0x7D, 0xE1};
inline const QColor kAccentHover{0x43, 0x92, 0xF0};
inline const QColor kAccentPressed{0x1B, 0x5F, 0xB6};
inline const QColor kAccentTint{0xE8, 0xF1, 0xFC};
inline const QColor kAccentTintStrong{0xD3, 0xE4, 0xFA};
inline const QColor kBackground{0xF4, 0xF6, 0xF9};
inline const QColor kSidebar{0xEC, 0xF0, 0xF5};
inline const QColor kCard{0xFF, 0xFF, 0xFF};
inline const QColor kFieldBorder{0xC9, 0xD3, 0xDF};
inline const QColor kCardBorder{0xDF, 0xE5, 0xEC};
inline const QColor kSeparator{0xE6, 0xEB, 0xF0};
inline const QColor kWindowBorder{0xC3, 0xCC, 0xD8};
inline const QColor kDanger{0xD6, 0x45, 0x45};
inline const QColor kDangerPressed{0xB0, 0x33, 0x33};
inline const QColor kDangerTint{0xFC, 0xEA, 0xEA};
inline const QColor kTeal{0x1F, 0x9E, 0x8F};
inline const QColor kTealDark{0x16, 0x7A, 0x6F};
inline const QColor kPressedGrey{0x4F, 0x56, 0x60};
} // namespace colors

// The three forms an image button is drawn in.
enum class ButtonState { Standard, Hover, Pressed };

// Pictures are drawn in logical pixels, the sizes and positions the dialogs
// use. The drawing scale says how many image pixels each logical pixel gets:
// 1 for the standard form of a picture, 2 for its "@2x" form, which Qt shows
// on screens of twice the density.
int DrawingScale();

// Sets the drawing scale for its lifetime.
class ScopedDrawingScale {
public:
    explicit ScopedDrawingScale(int scale);
    ~ScopedDrawingScale();
    ScopedDrawingScale(const ScopedDrawingScale&) = delete;
    ScopedDrawingScale& operator=(const ScopedDrawingScale&) = delete;

private:
    int previous_;
};

// A transparent image of the given logical size, at the drawing scale: a
// painter on it draws in logical pixels.
QImage NewImage(QSize size);

// An opaque image filled with one colour, likewise.
QImage NewOpaqueImage(QSize size, const QColor& fill);

// Antialiased drawing of shapes, text and scaled pictures.
void PrepareForDrawing(QPainter& painter);

// Buttons draw their image shifted one pixel right and down, so the last
// column and row of every button picture stay transparent.
QRectF ButtonFace(QSize size);

// The sans face used for all text drawn into the pictures.
QFont SansFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// A rectangle whose 1-pixel outline falls exactly on pixel centres.
QRectF CrispRect(const QRectF& rect);

void FillRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill);
void OutlineRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                        const QColor& border);
void DrawHorizontalLine(QPainter& painter, qreal x1, qreal x2, qreal y, const QColor& color);
void DrawVerticalLine(QPainter& painter, qreal x, qreal y1, qreal y2, const QColor& color);

// A soft shadow under a card: a few widening, fading outlines.
void DrawCardShadow(QPainter& painter, const QRectF& card, qreal radius);

// A white card with a light outline and a soft shadow.
void DrawCard(QPainter& painter, const QRectF& card, qreal radius);

} // namespace orvane::artwork
