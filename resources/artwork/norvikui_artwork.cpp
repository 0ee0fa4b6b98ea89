/*
 * Draws the icon, logo and button pictures of one program and files them in an ArtworkSet under
 * fixed resource ids. MakeNorvikUiArtwork is the entry point: the application mark goes in both as
 * a bitmap and as an icon, and each button goes through AddButtonForms, which pairs its painter
 * with one id per state. The document arrows come from the shared SquareIconButton, while the page
 * buttons are painted here by PageButton.
 */
#include "brand.h"
#include "buttons.h"
#include "program_artwork.h"
#include "style.h"

#include "controls/resource_paths.h"

namespace orvane::artwork {

namespace {

constexpr int kIconId = 128;
constexpr int kLogoId = 134;
// The ids stand in the order pressed, standard, hover, so this button is 142 pressed, 141 standard
// and 140 hover. The page buttons do not run downwards like this, so read each triple by itself.
constexpr ButtonIds kPreviousDocumentIds{142, 141, 140};
constexpr ButtonIds kNextDocumentIds{139, 138, 137};
constexpr ButtonIds kPageBackIds{147, 146, 148};
constexpr ButtonIds kPageForwardIds{144, 143, 145};

constexpr int kMarkSide = 64;
constexpr QSize kDocumentArrowSize{24, 28};
constexpr qreal kDocumentArrowRadius = 5.0;
constexpr qreal kDocumentArrowGlyph = 0.5;
constexpr QSize kPageButtonSize{64, 32};
constexpr qreal kPageButtonRadius = 6.0;
constexpr QSizeF kPageGlyph{13.0, 13.0};
constexpr qreal kPageGlyphStroke = 2.0;

// The preview page buttons keep their three fields: white, dark grey when
// pressed, blue under the pointer.
QImage PageButton(Direction direction, ButtonState state) {
    QImage image = NewImage(kPageButtonSize);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    // The 64x32 picture gives a 63x31 face centred on (31.5, 15.5), so the 13x13 glyph box below
    // starts at (25, 9).
    const QRectF face = ButtonFace(kPageButtonSize);
    // White suits the two dark fields; the white standard field has to set its own glyph colour.
    QColor glyph = Qt::white;
    switch (state) {
    case ButtonState::Standard:
        OutlineRoundedRect(painter, face, kPageButtonRadius, colors::kCard, colors::kFieldBorder);
        glyph = colors::kSlate;
        break;
    case ButtonState::Pressed:
        FillRoundedRect(painter, face, kPageButtonRadius, colors::kPressedGrey);
        break;
    case ButtonState::Hover:
        FillRoundedRect(painter, face, kPageButtonRadius, colors::kAccent);
        break;
    }
    // Two chevrons side by side read as "<<" / ">>".
    const QRectF box(face.center() - QPointF(kPageGlyph.width() / 2, kPageGlyph.height() / 2), kPageGlyph);
    DrawDoubleChevronGlyph(painter, box, direction, glyph, kPageGlyphStroke);
    return image;
}

} // namespace

bool MakeNorvikUiArtwork(ArtworkSet& set) {
    set.AddImage(kResourceBitmap, kLogoId, [&] { return ApplicationIcon(Product::NorvikUi, kMarkSide); });
    set.AddImage(kResourceIcon, kIconId, [&] { return ApplicationIcon(Product::NorvikUi, kMarkSide); });
    AddButtonForms(set, kPreviousDocumentIds, [](ButtonState state) {
        return SquareIconButton(kDocumentArrowSize, state, kDocumentArrowRadius, kDocumentArrowGlyph,
                                Arrow(Direction::Up));
    });
    AddButtonForms(set, kNextDocumentIds, [](ButtonState state) {
        return SquareIconButton(kDocumentArrowSize, state, kDocumentArrowRadius, kDocumentArrowGlyph,
                                Arrow(Direction::Down));
    });
    AddButtonForms(set, kPageBackIds, [](ButtonState state) { return PageButton(Direction::Left, state); });
    AddButtonForms(set, kPageForwardIds,
                   [](ButtonState state) { return PageButton(Direction::Right, state); });
    return true;
}

} // namespace orvane::artwork
