/*
 * Draws the pictures of the LumioUi resource set and registers them, with two CSV tables, in an
 * ArtworkSet under fixed resource ids. MakeLumioUiArtwork is the entry point: it adds buttons and
 * icons, then window backgrounds and list rows, then the loading animation, and last the tables
 * and the country flags. Most pictures go to the set as a callback that returns a finished image.
 * The window painters share the layout constants below and work from back to front, ending with
 * the window outline. The flag map in the table folder decides which flags are drawn, and without
 * usable entries in it the set counts as failed.
 */
#include "brand.h"
#include "buttons.h"
#include "flags.h"
#include "program_artwork.h"
#include "style.h"
#include "windows.h"

#include "controls/resource_paths.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace orvane::artwork {

namespace {

// --- Ids -------------------------------------------------------------------

constexpr int kIconId = 128;
constexpr int kSignInWindowId = 141;
constexpr int kLoadingAnimationId = 146;
constexpr int kLoadingWindowId = 147;
constexpr int kSendWindowId = 157;
constexpr int kCoverPageWindowId = 158;
constexpr int kRecipientRowId = 401;
constexpr int kRecipientPanelId = 402;
constexpr int kContactsWindowId = 411;
constexpr int kMarkedContactRowId = 422;
constexpr int kMemberRowId = 423;
constexpr int kContactRowId = 424;

// The numbers fill ButtonIds by position, so swapping two of them would register pictures under
// each other's ids.
constexpr ButtonIds kMinimiseIds{156, 155, 154};
// Holds a further copy of the pressed minimise picture, so a change to that button reaches this id
// too.
constexpr int kMinimiseSecondPressedId = 145;
constexpr ButtonIds kCloseIds{150, 149, 148};
constexpr ButtonIds kSignInIds{153, 152, 151};
constexpr ButtonIds kAddNumberIds{161, 160, 159};
constexpr ButtonIds kRemoveRecipientIds{164, 163, 162};
constexpr int kTypedNumberIconId = 165;
constexpr int kAddCoverPageId = 166;
constexpr int kRemoveCoverPageId = 167;
constexpr ButtonIds kSendIds{170, 169, 168};
constexpr ButtonIds kChangeKeyIds{405, 404, 403};
constexpr int kCountryArrowId = 406;
constexpr ButtonIds kContactsIds{410, 409, 408};
constexpr int kSortAscendingId = 412;
constexpr int kSortDescendingId = 413;
constexpr ButtonIds kPreviousPageIds{416, 415, 414};
constexpr ButtonIds kNextPageIds{419, 418, 417};
constexpr int kPageSizeDownId = 420;
constexpr int kPageSizeUpId = 421;
constexpr int kOrganisationIconId = 425;
constexpr int kMembersIconId = 426;
constexpr int kContactIconId = 427;
constexpr ButtonIds kShowMembersIds{430, 429, 428};
constexpr ButtonIds kHideMembersIds{433, 432, 431};
constexpr ButtonIds kSelectIds{436, 435, 434};

constexpr int kCountryTableId = 407;
constexpr int kFlagMapId = 437;
// Both names are looked up in the table folder passed to MakeLumioUiArtwork.
const QString kCountryTableFile = QStringLiteral("countries.csv");
const QString kFlagMapFile = QStringLiteral("flag_map.csv");

// --- Sizes -----------------------------------------------------------------

constexpr QSize kTitleButtonSize{12, 12};
constexpr QSize kWideButtonSize{160, 40};
constexpr QSize kSelectButtonSize{160, 45};
constexpr QSize kSmallRoundSize{30, 30};
constexpr QSize kPageButtonSize{45, 45};
constexpr QSize kKeyButtonSize{48, 48};
constexpr QSize kCoverButtonSize{88, 26};
constexpr QSize kSmallIconSize{16, 16};
constexpr QSize kListIconSize{20, 20};
constexpr QSize kPageSizeArrowSize{10, 10};
constexpr QSize kSignInWindowSize{565, 532};
constexpr QSize kSendWindowSize{565, 620};
constexpr QSize kContactsWindowSize{720, 620};
// Must stay equal to the size of kRecipientPanel, 433 by 80, so that the separate panel picture
// matches the panel painted into the send window.
constexpr QSize kRecipientPanelSize{433, 80};
constexpr QSize kRecipientRowSize{498, 35};
// The width is that of kContactsCard less one pixel at each side: 650 - 2 = 648.
constexpr QSize kContactRowSize{648, 45};
constexpr QSize kLoadingAnimationSize{74, 8};
constexpr int kIconSide = 64;

// --- Window layout ---------------------------------------------------------

constexpr int kStripHeight = 36;
constexpr QPoint kStripMark{5, 11};
constexpr int kStripMarkSide = 16;
constexpr int kContactsStripHeight = 48;
constexpr QPoint kContactsStripMark{16, 16};

// Sign-in window.
constexpr int kBrandBandBottom = 150;
constexpr int kBrandMarkSide = 52;
constexpr int kBrandWordSize = 34;
constexpr int kBrandGap = 14;
constexpr int kBrandCentreY = 98;
constexpr QRect kSignInInput{108, 263, 348, 38};

// Send window.
constexpr int kSidebarRight = 62;
constexpr int kFooterTop = 538;
// The card starts 14 pixels right of the sidebar line at 62. It ends at 42 + 490 = 532, which
// leaves 6 pixels above the footer at 538.
constexpr QRect kSendCard{76, 42, 473, 490};
constexpr qreal kCardRadius = 10.0;
constexpr QRect kNumberField{95, 124, 315, 38};
constexpr int kNumberDividerX = 132;
constexpr int kNumberDividerInset = 7;
constexpr QRect kRecipientPanel{95, 191, 433, 80};
constexpr int kCoverSeparatorY = 304;
constexpr int kCoverSeparatorLeft = 93;
constexpr int kCoverSeparatorRight = 532;
// These are the inner areas of the fields; SendWindow grows them by kCoverFieldPadding before it
// draws the frames. The first becomes 96, 350 with a size of 195 by 30. The last one ends at 500 +
// 20 + 5 = 525, still inside the card, which ends at 532.
constexpr std::array<QRect, 4> kCoverFields{QRect(102, 355, 183, 20), QRect(324, 355, 183, 20),
                                            QRect(102, 430, 404, 20), QRect(102, 500, 404, 20)};
constexpr QMargins kCoverFieldPadding{6, 5, 6, 5};

// Loading view.
constexpr QRect kLoadingCard{156, 172, 240, 168};
constexpr int kLoadingMarkSide = 36;
constexpr int kLoadingMarkTop = 190;

// Contacts window.
constexpr QRect kSearchField{30, 97, 650, 42};
constexpr QRect kSearchGlyph{45, 111, 15, 15};
constexpr QRect kContactsCard{30, 158, 650, 392};
constexpr qreal kContactsCardRadius = 8.0;
constexpr int kColumnHeaderBottom = 200;
constexpr int kColumnDividerX = 404;
constexpr int kColumnDividerInset = 10;
constexpr QRect kPageSizeBox{38, 561, 56, 36};
constexpr int kPageSizeDividerX = 71;

// Rows.
constexpr int kMarkedBarWidth = 4;
constexpr int kMemberGuideX = 30;
constexpr int kMemberTickLength = 10;
const QColor kHeaderFill{0xEE, 0xF2, 0xF7};
const QColor kMemberFill{0xF8, 0xFA, 0xFC};
const QColor kMemberGuide{0xD5, 0xDD, 0xE6};
const QColor kPanelFill{0xFB, 0xFC, 0xFE};

// Loading animation.
constexpr int kLoadingFrames = 10;
constexpr int kLoadingDelay = 8;
constexpr int kLoadingDots = 5;
// In pixels, from dot centre to dot centre. Five dots span 4 * 14 = 56 of the 74 pixels of the
// picture.
constexpr qreal kLoadingDotSpacing = 14.0;
// A dot is 6 pixels high in a picture of 8, so one pixel stays free above and below it.
constexpr qreal kLoadingDotRadius = 3.0;
// Measured in dot spacings, not pixels: a dot this far or farther from the highlight shows the
// plain resting colour.
constexpr qreal kLoadingWaveWidth = 1.6;
const QColor kLoadingDotRest{0xD3, 0xDE, 0xEC};

// --- Helpers ---------------------------------------------------------------

GlyphPainter Plain(void (*draw)(QPainter&, const QRectF&, const QColor&, qreal)) {
    // Fits the glyph functions whose arguments are exactly painter, box, colour and stroke. Glyphs
    // that take a direction or a second colour, or have no stroke, need an adapter such as the
    // ones below.
    return draw;
}

// Derives the fold colour from the colour it is given, at 70 percent opacity, so the fold follows
// whatever colour the button state brings. The stroke is ignored because the shape is filled.
GlyphPainter PaperPlane() {
    return [](QPainter& painter, const QRectF& box, const QColor& color, qreal) {
        QColor shade = color;
        shade.setAlphaF(0.7);
        DrawPaperPlaneGlyph(painter, box, color, shade);
    };
}

GlyphPainter Triangle(Direction direction) {
    // The direction is captured by value because the returned painter is called after this
    // function has ended.
    return [direction](QPainter& painter, const QRectF& box, const QColor& color, qreal) {
        DrawTriangleGlyph(painter, box, direction, color);
    };
}

GlyphPainter Keypad() {
    // The keypad has no line width, so the stroke argument is dropped.
    return [](QPainter& painter, const QRectF& box, const QColor& color, qreal) {
        DrawKeypadGlyph(painter, box, color);
    };
}

// --- Buttons and icons -----------------------------------------------------

void AddTitleButtons(ArtworkSet& set) {
    // Named because it serves twice: for the regular button forms and for the extra pressed id.
    const auto minimise = [](ButtonState state) {
        return BareIconButton(kTitleButtonSize, state, Tone::Accent, 0.5, Plain(DrawMinusGlyph));
    };
    AddButtonForms(set, kMinimiseIds, minimise);
    // The callback refers to the local minimise, so it has to run before this function returns.
    set.AddImage(kResourcePng, kMinimiseSecondPressedId, [&] { return minimise(ButtonState::Pressed); });
    AddButtonForms(set, kCloseIds, [](ButtonState state) {
        return BareIconButton(kTitleButtonSize, state, Tone::Danger, 0.42, Plain(DrawCrossGlyph));
    });
}

void AddTextButtons(ArtworkSet& set) {
    AddButtonForms(set, kSignInIds, [](ButtonState state) {
        return TextButton(kWideButtonSize, QStringLiteral("Sign in"), state);
    });
    AddButtonForms(set, kSendIds, [](ButtonState state) {
        return TextButton(kWideButtonSize, QStringLiteral("Send"), state, PaperPlane());
    });
    AddButtonForms(set, kSelectIds, [](ButtonState state) {
        return TextButton(kSelectButtonSize, QStringLiteral("Select"), state);
    });
    // The two cover page pills carry the same label; the sign and the colour tell adding from
    // removing. They have one picture each, with no separate button states.
    set.AddImage(kResourcePng, kAddCoverPageId, [&] {
        return PillButton(kCoverButtonSize, QStringLiteral("Cover page"), colors::kAccent,
                          Plain(DrawPlusGlyph));
    });
    set.AddImage(kResourcePng, kRemoveCoverPageId, [&] {
        return PillButton(kCoverButtonSize, QStringLiteral("Cover page"), colors::kIcon,
                          Plain(DrawMinusGlyph));
    });
}

void AddRoundButtons(ArtworkSet& set) {
    AddButtonForms(set, kAddNumberIds, [](ButtonState state) {
        return RoundIconButton(kSmallRoundSize, state, Tone::Accent, 0.40, Plain(DrawPlusGlyph));
    });
    AddButtonForms(set, kRemoveRecipientIds, [](ButtonState state) {
        return RoundIconButton(kSmallRoundSize, state, Tone::Danger, 0.30, Plain(DrawCrossGlyph));
    });
    AddButtonForms(set, kContactsIds, [](ButtonState state) {
        return RoundIconButton(kSmallRoundSize, state, Tone::Accent, 0.52, Plain(DrawAddressBookGlyph));
    });
    // The two page buttons share size, tone and proportions and differ only in the direction of
    // the chevron. Change both together to keep them a mirrored pair.
    AddButtonForms(set, kPreviousPageIds, [](ButtonState state) {
        return RoundIconButton(kPageButtonSize, state, Tone::Accent, 0.36, Chevron(Direction::Left));
    });
    AddButtonForms(set, kNextPageIds, [](ButtonState state) {
        return RoundIconButton(kPageButtonSize, state, Tone::Accent, 0.36, Chevron(Direction::Right));
    });
    AddButtonForms(set, kChangeKeyIds, [](ButtonState state) {
        return SquareIconButton(kKeyButtonSize, state, kCardRadius, 0.52, Plain(DrawKeyGlyph));
    });
    // The chevron shows what a click leads to: down to open the member list, up to close it.
    AddButtonForms(set, kShowMembersIds, [](ButtonState state) {
        return BareIconButton(kSmallIconSize, state, Tone::Accent, 0.5, Chevron(Direction::Down));
    });
    AddButtonForms(set, kHideMembersIds, [](ButtonState state) {
        return BareIconButton(kSmallIconSize, state, Tone::Accent, 0.5, Chevron(Direction::Up));
    });
}

void AddIcons(ArtworkSet& set) {
    set.AddImage(kResourcePng, kTypedNumberIconId,
                 [&] { return LineIcon(kSmallIconSize, 0.8, colors::kIcon, 1.0, Keypad()); });
    set.AddImage(kResourcePng, kCountryArrowId,
                 [&] { return LineIcon(kSmallIconSize, 0.5, colors::kIcon, 1.6, Chevron(Direction::Down)); });
    set.AddImage(kResourcePng, kSortAscendingId,
                 [&] { return LineIcon(kListIconSize, 0.55, colors::kIcon, 1.6, Arrow(Direction::Up)); });
    set.AddImage(kResourcePng, kSortDescendingId,
                 [&] { return LineIcon(kListIconSize, 0.55, colors::kIcon, 1.6, Arrow(Direction::Down)); });
    // Triangle ignores the stroke it receives, so the 1.0 here does not set a line width in the
    // glyph.
    set.AddImage(kResourcePng, kPageSizeDownId, [&] {
        return LineIcon(kPageSizeArrowSize, 0.9, colors::kIcon, 1.0, Triangle(Direction::Down));
    });
    set.AddImage(kResourcePng, kPageSizeUpId, [&] {
        return LineIcon(kPageSizeArrowSize, 0.9, colors::kIcon, 1.0, Triangle(Direction::Up));
    });
    set.AddImage(kResourcePng, kOrganisationIconId,
                 [&] { return LineIcon(kListIconSize, 0.8, colors::kIcon, 1.4, Plain(DrawBuildingGlyph)); });
    set.AddImage(kResourcePng, kMembersIconId,
                 [&] { return LineIcon(kListIconSize, 0.8, colors::kIcon, 1.4, Plain(DrawPeopleGlyph)); });
    set.AddImage(kResourcePng, kContactIconId,
                 [&] { return LineIcon(kListIconSize, 0.7, colors::kIcon, 1.4, Plain(DrawPersonGlyph)); });
    set.AddImage(kResourceIcon, kIconId, [&] { return ApplicationIcon(Product::LumioUi, kIconSide); });
}

// --- Window pictures -------------------------------------------------------

WindowFrame MainFrame(QSize size, const QColor& body) {
    // Shared by the sign-in, send and loading windows, which differ in size or body colour. The
    // contacts window builds its own frame because its strip is 48 high instead of 36.
    return WindowFrame{size, kStripHeight, kStripMark, kStripMarkSide, body};
}

void DrawBrandBand(QPainter& painter, int width) {
    // Leaves one pixel free at each side and starts one row below the strip height. For a width of
    // 565 the band begins at 1, 37, is 563 wide and 113 high, and so ends at 150.
    const QRectF band(1, kStripHeight + 1, width - 2, kBrandBandBottom - kStripHeight - 1);
    QLinearGradient fade(band.topLeft(), band.bottomLeft());
    fade.setColorAt(0.0, colors::kAccentTint);
    // The lower end has the body colour of the sign-in window, so the band melts into it without a
    // visible edge.
    fade.setColorAt(1.0, colors::kCard);
    painter.fillRect(band, fade);

    // Two faint rings in the right corner give the band some depth; they
    // fade out with the band.
    QLinearGradient ringFade(band.topLeft(), band.bottomLeft());
    // Both stops have the same red, green and blue and differ only in opacity. The gradient is
    // laid along the band, not the ring, so both rings vanish at the same height.
    ringFade.setColorAt(0.0, QColor(0x2A, 0x7D, 0xE1, 26));
    ringFade.setColorAt(1.0, QColor(0x2A, 0x7D, 0xE1, 0));
    painter.save();
    // The rings are larger than the band. With its centre at 525, 46 the outer one reaches 112 + 4
    // = 116 pixels, to 641 on the right and 162 below, while the band ends at 564 and 150. The
    // clip cuts them off, and the restore removes it again before the mark is drawn.
    painter.setClipRect(band);
    painter.setBrush(Qt::NoBrush);
    const QPointF ringCentre(width - 40, kStripHeight + 10);
    painter.setPen(QPen(QBrush(ringFade), 18.0));
    painter.drawEllipse(ringCentre, 70, 70);
    painter.setPen(QPen(QBrush(ringFade), 8.0));
    painter.drawEllipse(ringCentre, 112, 112);
    painter.restore();

    // Mark, gap and word are centred as one group, so the word has to be measured first. The
    // result is centred only while DrawWordmark draws this same word in this same font.
    QFont font = SansFont(kBrandWordSize, QFont::Bold);
    const qreal wordWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Orvane"));
    const qreal groupWidth = kBrandMarkSide + kBrandGap + wordWidth;
    // Rounded so that the mark starts on a whole pixel. With a word 120 wide the group is 52 + 14
    // + 120 = 186, and 282.5 - 93 = 189.5 becomes 190.
    const qreal left = std::round(width / 2.0 - groupWidth / 2);
    const QRectF mark(left, kBrandCentreY - kBrandMarkSide / 2.0, kBrandMarkSide, kBrandMarkSide);
    DrawProductMark(painter, mark, Product::LumioUi);
    // Centres the height of the text line, ascent plus descent, on the middle of the mark. An
    // ascent of 32 and a descent of 8 would give 98 - 16 - 4 = 78.
    const qreal wordTop =
        kBrandCentreY - QFontMetricsF(font).ascent() / 2 - QFontMetricsF(font).descent() / 2;
    DrawWordmark(painter, QPointF(mark.right() + kBrandGap, wordTop), kBrandWordSize);
}

QImage SignInWindow() {
    QImage image = NewWindowPicture(MainFrame(kSignInWindowSize, colors::kCard), Product::LumioUi);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    DrawBrandBand(painter, kSignInWindowSize.width());
    DrawInputField(painter, kSignInInput);
    // Comes last so that the band and other fills cannot cover the outline.
    DrawWindowOutline(painter, kSignInWindowSize);
    return image;
}

void DrawSidebarAndFooter(QPainter& painter, QSize size) {
    painter.fillRect(QRect(0, kStripHeight + 1, kSidebarRight, kFooterTop - kStripHeight - 1),
                     colors::kSidebar);
    DrawVerticalLine(painter, kSidebarRight, kStripHeight + 1, kFooterTop, colors::kSeparator);
    painter.fillRect(QRect(0, kFooterTop, size.width(), size.height() - kFooterTop), colors::kCard);
    // Has to follow the footer fill, which begins on this same row and would paint over the line.
    DrawHorizontalLine(painter, 0, size.width(), kFooterTop, colors::kSeparator);
}

// Used both for the send window and for the separate panel picture, so the two keep the same look.
void DrawRecipientPanel(QPainter& painter, const QRect& panel) {
    OutlineRoundedRect(painter, QRectF(panel), 6.0, kPanelFill, colors::kFieldBorder);
}

void DrawNumberField(QPainter& painter) {
    DrawInputField(painter, kNumberField);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The divider runs from
    // 124 + 7 = 131 to 162 - 7 = 155, with equal space above and below.
    DrawVerticalLine(painter, kNumberDividerX, kNumberField.top() + kNumberDividerInset,
                     kNumberField.bottom() + 1 - kNumberDividerInset, colors::kSeparator);
}

QImage SendWindow(bool withCoverPage) {
    QImage image = NewWindowPicture(MainFrame(kSendWindowSize, colors::kBackground), Product::LumioUi);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    DrawSidebarAndFooter(painter, kSendWindowSize);
    DrawCard(painter, QRectF(kSendCard), kCardRadius);
    DrawNumberField(painter);
    DrawRecipientPanel(painter, kRecipientPanel);
    // Both forms of the window share everything up to here, so switching between them changes only
    // the lower part of the card.
    if (withCoverPage) {
        DrawHorizontalLine(painter, kCoverSeparatorLeft, kCoverSeparatorRight, kCoverSeparatorY,
                           colors::kSeparator);
        for (const QRect& field : kCoverFields) {
            DrawInputField(painter, field.marginsAdded(kCoverFieldPadding), 5.0);
        }
    }
    DrawWindowOutline(painter, kSendWindowSize);
    return image;
}

QImage LoadingWindow() {
    // Has the size and body of the send window, so the two pictures can take each other's place
    // without a jump.
    QImage image = NewWindowPicture(MainFrame(kSendWindowSize, colors::kBackground), Product::LumioUi);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    DrawCard(painter, QRectF(kLoadingCard), kCardRadius);
    // QRect::center() would round to whole pixels and give 275. Half the width gives the true
    // middle, 156 + 120 = 276, and the mark runs from 258 to 294.
    const qreal centreX = kLoadingCard.left() + kLoadingCard.width() / 2.0;
    DrawProductMark(
        painter,
        QRectF(centreX - kLoadingMarkSide / 2.0, kLoadingMarkTop, kLoadingMarkSide, kLoadingMarkSide),
        Product::LumioUi);
    DrawWindowOutline(painter, kSendWindowSize);
    return image;
}

void DrawContactsCard(QPainter& painter) {
    const QRectF card(kContactsCard);
    DrawCardShadow(painter, card, kContactsCardRadius);
    FillRoundedRect(painter, card, kContactsCardRadius, colors::kCard);
    // The header fill is a plain rectangle. Clipping it to the card's shape keeps its upper
    // corners from sticking out past the rounded ones.
    QPainterPath inside;
    inside.addRoundedRect(card, kContactsCardRadius, kContactsCardRadius);
    painter.save();
    painter.setClipPath(inside);
    painter.fillRect(QRectF(card.left(), card.top(), card.width(), kColumnHeaderBottom - card.top()),
                     kHeaderFill);
    painter.restore();
    // Lies on the last row of the header, 199, and stops one pixel short of the card at both ends,
    // from 31 to 679. The card is a QRectF here, so right() is the real edge, 680.
    DrawHorizontalLine(painter, card.left() + 1, card.right() - 1, kColumnHeaderBottom - 1,
                       colors::kCardBorder);
    DrawVerticalLine(painter, kColumnDividerX, card.top() + kColumnDividerInset,
                     kColumnHeaderBottom - kColumnDividerInset, colors::kFieldBorder);
    // The transparent fill keeps the header visible. Drawn last, the border also covers the edge
    // of the header fill.
    OutlineRoundedRect(painter, card, kContactsCardRadius, Qt::transparent, colors::kCardBorder);
}

QImage ContactsWindow() {
    const WindowFrame frame{kContactsWindowSize, kContactsStripHeight, kContactsStripMark, kStripMarkSide,
                            colors::kBackground};
    QImage image = NewWindowPicture(frame, Product::LumioUi);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    DrawInputField(painter, kSearchField, 8.0);
    DrawMagnifierGlyph(painter, QRectF(kSearchGlyph), colors::kMuted, 1.6);
    DrawContactsCard(painter);
    DrawInputField(painter, kPageSizeBox);
    // Both ends stay 6 pixels inside the box: 561 + 6 = 567, and 596 - 5 = 591, since bottom() is
    // one less than the lower edge at 597.
    DrawVerticalLine(painter, kPageSizeDividerX, kPageSizeBox.top() + 6, kPageSizeBox.bottom() - 5,
                     colors::kSeparator);
    DrawWindowOutline(painter, kContactsWindowSize);
    return image;
}

// --- Lists -----------------------------------------------------------------

QImage RecipientPanel() {
    QImage image = NewImage(kRecipientPanelSize);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    // The same panel as in the send window, moved to the origin because here it fills the whole
    // picture.
    DrawRecipientPanel(painter, QRect(QPoint(0, 0), kRecipientPanelSize));
    return image;
}

QImage RecipientRow() {
    QImage image = NewOpaqueImage(kRecipientRowSize, colors::kCard);
    QPainter painter(&image);
    // The line takes the bottom row of pixels, 34, so rows stacked without a gap are parted by a
    // single line.
    DrawHorizontalLine(painter, 0, kRecipientRowSize.width(), kRecipientRowSize.height() - 1,
                       colors::kSeparator);
    return image;
}

QImage ContactRow() {
    QImage image = NewOpaqueImage(kContactRowSize, colors::kCard);
    QPainter painter(&image);
    DrawHorizontalLine(painter, 0, kContactRowSize.width(), kContactRowSize.height() - 1, colors::kSeparator);
    return image;
}

QImage MarkedContactRow() {
    // Same size as the plain contact row, so marking a contact does not shift the list.
    QImage image = NewOpaqueImage(kContactRowSize, colors::kAccentTint);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, kMarkedBarWidth, kContactRowSize.height()), colors::kAccent);
    DrawHorizontalLine(painter, 0, kContactRowSize.width(), kContactRowSize.height() - 1,
                       colors::kAccentTintStrong);
    return image;
}

QImage MemberRow() {
    QImage image = NewOpaqueImage(kContactRowSize, kMemberFill);
    QPainter painter(&image);
    const int middle = kContactRowSize.height() / 2;
    // The guide runs the full height of the row, so the guides of stacked member rows join into
    // one line. A short tick at 45 / 2 = 22 branches off towards the entry.
    DrawVerticalLine(painter, kMemberGuideX, 0, kContactRowSize.height(), kMemberGuide);
    DrawHorizontalLine(painter, kMemberGuideX, kMemberGuideX + kMemberTickLength, middle, kMemberGuide);
    // Starts one pixel right of the guide so that the separator does not interrupt it.
    DrawHorizontalLine(painter, kMemberGuideX + 1, kContactRowSize.width(), kContactRowSize.height() - 1,
                       colors::kSeparator);
    return image;
}

// --- Animation -------------------------------------------------------------

// Five dots; a soft highlight travels from left to right and wraps around.
QImage LoadingFrame(int frame) {
    QImage image = NewOpaqueImage(kLoadingAnimationSize, colors::kCard);
    QPainter painter(&image);
    PrepareForDrawing(painter);
    painter.setPen(Qt::NoPen);
    // Centres the row of dots: 37 - 4 * 14 / 2 = 9, which puts the dots at 9, 23, 37, 51 and 65.
    const qreal firstX = kLoadingAnimationSize.width() / 2.0 - (kLoadingDots - 1) * kLoadingDotSpacing / 2;
    // The highlight runs around a cycle one dot longer than the row, so the
    // last frame leads smoothly into the first.
    constexpr qreal kCycle = kLoadingDots + 1;
    // Counted in dots, from -1, one place before the first dot, in steps of 6 / 10 = 0.6. Frame 9
    // stands at 4.4; the next step would be 5, which is the same place as -1 on a cycle of 6.
    const qreal position = static_cast<qreal>(frame) * kCycle / kLoadingFrames - 1;
    for (int dot = 0; dot < kLoadingDots; ++dot) {
        const qreal apart = std::fmod(std::abs(dot - position), kCycle);
        // Takes the shorter way round the cycle. In frame 0 the last dot is 5 away one way but 1
        // the other, just like the first dot, so both ends glow equally while the highlight wraps.
        const qreal distance = std::min(apart, kCycle - apart);
        // Falls evenly from 1 at the highlight to 0, and is cut off there. In frame 5 the position
        // is 2: dot 2 gets 1, its neighbours 1 - 1 / 1.6 = 0.375, and the outer dots 0.
        const qreal strength = std::max(0.0, 1.0 - distance / kLoadingWaveWidth);
        QColor color;
        // Blends each channel from the resting colour to the accent. Strength stays between 0 and
        // 1, so the channels stay in the range setRgbF accepts.
        color.setRgbF(
            kLoadingDotRest.redF() + strength * (colors::kAccent.redF() - kLoadingDotRest.redF()),
            kLoadingDotRest.greenF() + strength * (colors::kAccent.greenF() - kLoadingDotRest.greenF()),
            kLoadingDotRest.blueF() + strength * (colors::kAccent.blueF() - kLoadingDotRest.blueF()));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(firstX + dot * kLoadingDotSpacing, kLoadingAnimationSize.height() / 2.0),
                            kLoadingDotRadius, kLoadingDotRadius);
    }
    return image;
}

// --- Flags -----------------------------------------------------------------

struct FlagEntry {
    // Two capital letters, as captured from the flag map.
    QString code;
    int id;
};

// Lines look like "IDB_PNG_COU_CA, 171".
QList<FlagEntry> ReadFlagMap(const QString& path) {
    QList<FlagEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file gives the same empty list as a file without matching lines; AddFlags
        // treats both as failure.
        return entries;
    }
    // Static, so the pattern is built once. The anchors demand a whole matching line; headers,
    // blank lines and lines with extra columns are skipped silently.
    static const QRegularExpression kLine(QStringLiteral("^IDB_PNG_COU_([A-Z]{2}), (\\d+)$"));
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        // Trimming removes the carriage return that Windows line ends leave after the split, which
        // would otherwise keep the pattern from matching. The sample line above gives the code CA
        // and the id 171.
        const QRegularExpressionMatch match = kLine.match(QString::fromLatin1(raw.trimmed()));
        if (match.hasMatch()) {
            entries.append({match.captured(1), match.captured(2).toInt()});
        }
    }
    return entries;
}

bool AddFlags(ArtworkSet& set, const QString& flagMapPath) {
    const QList<FlagEntry> entries = ReadFlagMap(flagMapPath);
    if (entries.isEmpty()) {
        return false;
    }
    // One painter serves the whole list because its counts are reported after the loop.
    FlagPainter painter;
    for (const FlagEntry& entry : entries) {
        // The callback holds references to the painter and the entry, so it has to run before this
        // function returns. The counts printed below also rely on the flags having been drawn by
        // then.
        set.AddImage(kResourcePng, entry.id, [&] { return painter.Flag(entry.code, kSmallIconSize); });
    }
    std::printf("flags: %d from the colour emoji font, %d as code badges%s\n", painter.EmojiFlags(),
                painter.Badges(), painter.HasEmojiFont() ? "" : " (Noto Color Emoji is not installed)");
    return true;
}

} // namespace

// Returns false when the flag map yields no entries. Results of the other steps are not checked
// here: the caller goes on to ArtworkSet::Finish and reads the error text from the set.
bool MakeLumioUiArtwork(ArtworkSet& set, const QString& tableDir) {
    AddTitleButtons(set);
    AddTextButtons(set);
    AddRoundButtons(set);
    AddIcons(set);

    set.AddImage(kResourceBitmap, kSignInWindowId, SignInWindow);
    set.AddImage(kResourceBitmap, kLoadingWindowId, LoadingWindow);
    // One function draws both forms of the send window; the lambdas fix the choice, since the set
    // calls back without arguments.
    set.AddImage(kResourceBitmap, kSendWindowId, [&] { return SendWindow(false); });
    set.AddImage(kResourceBitmap, kCoverPageWindowId, [&] { return SendWindow(true); });
    set.AddImage(kResourceBitmap, kContactsWindowId, ContactsWindow);
    set.AddImage(kResourceBitmap, kRecipientPanelId, RecipientPanel);
    set.AddImage(kResourceBitmap, kRecipientRowId, RecipientRow);
    set.AddImage(kResourceBitmap, kMarkedContactRowId, MarkedContactRow);
    set.AddImage(kResourceBitmap, kMemberRowId, MemberRow);
    set.AddImage(kResourceBitmap, kContactRowId, ContactRow);

    // Unlike the single pictures, the frames are drawn right here and handed over together. Their
    // order in the list is the order of the movement.
    QList<QImage> frames;
    for (int frame = 0; frame < kLoadingFrames; ++frame) {
        frames.append(LoadingFrame(frame));
    }
    set.AddAnimation(kLoadingAnimationId, frames, kLoadingDelay);

    const QDir tables(tableDir);
    set.AddFile(kResourceCsv, kCountryTableId, tables.filePath(kCountryTableFile));
    // The flag map is used twice: it goes into the set as a table, and the next line reads the
    // flag ids from it. Table and pictures therefore agree on the ids.
    set.AddFile(kResourceCsv, kFlagMapId, tables.filePath(kFlagMapFile));
    return AddFlags(set, tables.filePath(kFlagMapFile));
}

} // namespace orvane::artwork
