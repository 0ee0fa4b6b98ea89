// Shows the controls in their states on one window and saves it as a PNG:
// image buttons normal, hovered, pressed and disabled; the masked number
// field empty and half filled; the combo box open; the animated picture.
//
//   controls_gallery <output.png>

#include "cloudclient/dialogs/bitmap_dialog.h"
#include "cloudclient/dialogs/masked_number_edit.h"
#include "cloudclient/dialogs/my_combo_box.h"
#include "controls/control_table.h"
#include "controls/gdipbutton.h"
#include "tests/gui/gui_test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include <cstdio>

namespace {

using namespace orvane;
using namespace orvane::test;

constexpr QSize kWindowSize(600, 380);
// The colours are 0xRRGGBB without an alpha byte. QColor::fromRgb in main ignores alpha, so the
// background still comes out opaque.
constexpr QRgb kBackground = 0xF4F6F9;
constexpr QRgb kCaptionColour = 0x344A5E;
constexpr QRgb kHeadingColour = 0x1F3A5F;
// Time given to the event loop to lay out and paint the opened list before it is grabbed.
constexpr int kPopupSettleMs = 50;

// These ids tie the rows of kGallery to the lookups in PutStates and GrabWithOpenCombo. They count
// up from 1 in the order written, so a new entry in the middle shifts the later ones without harm,
// as long as the code uses the names.
enum GalleryId {
    kHeading = 1,
    kButtonsLabel,
    kNormalButton,
    kHoverButton,
    kPressedButton,
    kDisabledButton,
    kNormalCaption,
    kHoverCaption,
    kPressedCaption,
    kDisabledCaption,
    kNumberLabel,
    kEmptyNumber,
    kHalfNumber,
    kEmptyCaption,
    kHalfCaption,
    kComboLabel,
    kCombo,
    kPictureLabel,
    kPicture,
    kEditLabel,
    kEdit,
    kPassword,
};

constexpr FontDescription kHeadingFont{kFaceSegoeUiSemibold, 22, 0};
constexpr FontDescription kLabelFont{kFaceSegoeUiSemibold, 14, 0};
constexpr FontDescription kCaptionFont{kFaceSegoeUi, 12, 0};
constexpr FontDescription kFieldFont{kFaceSegoeUi, 15, 0};
// The order is pressed, standard, hover; swapping two of them would still compile and show the
// wrong state.
constexpr ButtonImages kSendButton{kGallerySendPressedPng, kGallerySendStandardPng, kGallerySendHoverPng};
constexpr const char* kPhoneMask = "(###)-###-####";

// Given the same x and width as the control above it, the centred text lines up with that
// control's middle. A button starts at y 90 and is 32 high, so it ends at 122, and its caption
// starts at 126.
ControlRow Caption(int id, QRect geometry, const char* text) {
    return {.id = id,
            .kind = ControlKind::Static,
            .geometry = geometry,
            .font = kCaptionFont,
            .text = text,
            .textColor = kCaptionColour,
            .alignment = Qt::AlignHCenter | Qt::AlignTop};
}

ControlRow Label(int id, QRect geometry, const char* text) {
    return {.id = id,
            .kind = ControlKind::Static,
            .geometry = geometry,
            .font = kLabelFont,
            .text = text,
            .textColor = kHeadingColour};
}

// The four buttons differ in id and x alone. With a width of 96, the x values 24, 140, 256 and 372
// leave gaps of 20 pixels.
ControlRow Button(int id, int x) {
    return {.id = id, .kind = ControlKind::ImageButton, .geometry = {x, 90, 96, 32}, .images = kSendButton};
}

// The rows describe the controls at rest. The two number fields differ just in id and x here, and
// the states named in the captions are applied later by PutStates.
const ControlRow kGallery[] = {
    {.id = kHeading,
     .kind = ControlKind::Static,
     .geometry = {24, 14, 400, 32},
     .font = kHeadingFont,
     .text = "Orvane controls",
     .textColor = kHeadingColour},
    Label(kButtonsLabel, {24, 60, 300, 22}, "Image buttons"),
    Button(kNormalButton, 24),
    Button(kHoverButton, 140),
    Button(kPressedButton, 256),
    Button(kDisabledButton, 372),
    Caption(kNormalCaption, {24, 126, 96, 18}, "normal"),
    Caption(kHoverCaption, {140, 126, 96, 18}, "hover"),
    Caption(kPressedCaption, {256, 126, 96, 18}, "pressed"),
    Caption(kDisabledCaption, {372, 126, 96, 18}, "disabled"),
    Label(kNumberLabel, {24, 160, 300, 22}, "Masked number field"),
    {.id = kEmptyNumber,
     .kind = ControlKind::MaskedEdit,
     .geometry = {24, 188, 170, 30},
     .font = kFieldFont,
     .text = kPhoneMask},
    {.id = kHalfNumber,
     .kind = ControlKind::MaskedEdit,
     .geometry = {210, 188, 170, 30},
     .font = kFieldFont,
     .text = kPhoneMask},
    Caption(kEmptyCaption, {24, 222, 170, 18}, "empty"),
    Caption(kHalfCaption, {210, 222, 170, 18}, "half filled"),
    Label(kEditLabel, {24, 256, 300, 22}, "Edit and password"),
    {.id = kEdit,
     .kind = ControlKind::Edit,
     .geometry = {24, 284, 170, 30},
     .font = kFieldFont,
     .text = "someone@example.org"},
    {.id = kPassword,
     .kind = ControlKind::PasswordEdit,
     .geometry = {210, 284, 170, 30},
     .font = kFieldFont,
     .text = "secret"},
    Label(kPictureLabel, {24, 330, 200, 22}, "Animated picture"),
    {.id = kPicture,
     .kind = ControlKind::AnimatedPicture,
     .geometry = {180, 337, 24, 8},
     .images = {.standard = kDotsGif}},
    Label(kComboLabel, {410, 160, 170, 22}, "Combo box (open)"),
    {.id = kCombo, .kind = ControlKind::ComboBox, .geometry = {410, 188, 170, 26}},
};

// Sends the enter event straight to the button, so the hover look does not depend on where the
// real pointer is. The point is the centre, (48, 16) for a 96 by 32 button.
void ShowHover(QWidget* button) {
    const QPointF inside(button->width() / 2.0, button->height() / 2.0);
    QEnterEvent enter(inside, inside, button->mapToGlobal(inside));
    QCoreApplication::sendEvent(button, &enter);
}

// Needs the controls to exist already, because the lookups are used without a null check. The
// states are set directly and stay until the picture is taken: setDown holds the pressed look with
// no mouse button to release.
void PutStates(QWidget& window) {
    ShowHover(FindControl<CGdipButton>(&window, kHoverButton));
    FindControl<CGdipButton>(&window, kPressedButton)->setDown(true);
    FindControl<CGdipButton>(&window, kDisabledButton)->setEnabled(false);
    auto* half = FindControl<CMaskedNumberEdit>(&window, kHalfNumber);
    half->setFocus();
    // Five digits fill half of the ten # places in kPhoneMask.
    QTest::keyClicks(half, "30555");
    auto* combo = FindControl<CMyComboBox>(&window, kCombo);
    combo->addItems({QStringLiteral("Switzerland"), QStringLiteral("Sweden"), QStringLiteral("Norway"),
                     QStringLiteral("Denmark")});
    // Selecting comes after addItems, since an empty list has no row 1 to select.
    combo->setCurrentIndex(1);
}

// The open list is a window of its own: it is drawn onto the picture where
// it lies on the screen.
QImage GrabWithOpenCombo(QWidget& window) {
    auto* combo = FindControl<CMyComboBox>(&window, kCombo);
    combo->showPopup();
    // Waiting this way keeps events running, which a plain sleep would not do.
    QTest::qWait(kPopupSettleMs);
    // The view sits inside the popup's own top-level window; grabbing that window rather than the
    // view takes in its frame as well.
    QWidget* popup = combo->view()->window();
    QImage picture = window.grab().toImage();
    QPainter painter(&picture);
    // Subtracting the two global origins gives the popup's place relative to the window, wherever
    // the window lies on the screen.
    painter.drawPixmap(popup->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), popup->grab());
    // Painting must end before the image is handed back, as a painter may not stay active on an
    // image that goes away.
    painter.end();
    combo->hidePopup();
    return picture;
}

} // namespace

// Builds the window, shows it, sets the states and saves the picture, then leaves without entering
// the event loop. The exit code is 2 for wrong usage and 1 when the window does not show or the
// file cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // before that. A value already given by the caller is kept, which allows a run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    CBitmapDialog window;
    window.SetBackgroundColor(QColor::fromRgb(kBackground));
    window.resize(kWindowSize);
    window.CreateControls(kGallery);
    window.move(0, 0);
    if (!ShowAndWait(&window)) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }
    // The states follow the showing of the window, so focus and key input go to a visible field.
    PutStates(window);
    const QImage picture = GrabWithOpenCombo(window);
    if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
