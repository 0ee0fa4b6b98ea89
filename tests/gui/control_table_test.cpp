/*
 * Builds a dialog from a table with one row for each of eight control kinds and checks what
 * CreateControls made of it. Each test fills its own dialog from the shared constant table, then
 * reaches the widgets by id through FindControlWidget or the typed FindControl and compares class,
 * text, images and font with the row. Changing a row can therefore break both tests.
 */
#include "cloudclient/dialogs/bitmap_dialog.h"
#include "cloudclient/dialogs/masked_number_edit.h"
#include "cloudclient/dialogs/my_combo_box.h"
#include "cloudclient/dialogs/picture_box_ex.h"
#include "controls/control_table.h"
#include "controls/gdipbutton.h"
#include "tests/gui/gui_test_support.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::test;

// The ids must stay unique because the lookups in both tests rely on them. The image button lists
// its pictures in the order pressed, standard, hover, while the animated picture names just the
// standard one.
const ControlRow kEveryKind[] = {
    {.id = 11,
     .kind = ControlKind::Static,
     .geometry = {10, 10, 100, 20},
     .font = {kFaceSegoeUiSemibold, 20, 0},
     .text = "Heading",
     .textColor = 0x1F3A5F},
    {.id = 12, .kind = ControlKind::Edit, .geometry = {10, 40, 100, 20}, .font = {kFaceSegoeUi, 14, 0}},
    {.id = 13, .kind = ControlKind::PasswordEdit, .geometry = {10, 70, 100, 20}},
    {.id = 14,
     .kind = ControlKind::ImageButton,
     .geometry = {10, 100, 16, 16},
     .images = {kPressedPng, kCornersPng, kHoverPng}},
    {.id = 15, .kind = ControlKind::PushButton, .geometry = {10, 130, 80, 24}, .text = "OK"},
    {.id = 16, .kind = ControlKind::MaskedEdit, .geometry = {10, 160, 150, 24}, .text = "(###)-###-####"},
    {.id = 17, .kind = ControlKind::ComboBox, .geometry = {10, 190, 150, 24}},
    {.id = 18,
     .kind = ControlKind::AnimatedPicture,
     .geometry = {10, 220, 24, 8},
     .images = {.standard = kDotsGif}},
};

// The widgets are expected back in row order, so created[i] is compared with kEveryKind[i]; the
// size is asserted first to keep that pairing in range.
TEST(ControlTable, BuildsEveryKindPlacedAndFindableByItsId) {
    CBitmapDialog dialog;
    const std::vector<QWidget*> created = dialog.CreateControls(kEveryKind);
    ASSERT_EQ(created.size(), std::size(kEveryKind));
    for (std::size_t i = 0; i < created.size(); ++i) {
        const ControlRow& row = kEveryKind[i];
        EXPECT_EQ(FindControlWidget(&dialog, row.id), created[i]) << row.id;
        EXPECT_EQ(created[i]->objectName(), QString::number(row.id));
        EXPECT_EQ(ControlIdOf(created[i]), row.id);
        EXPECT_EQ(created[i]->geometry(), row.geometry) << row.id;
    }
    EXPECT_NE(FindControl<QLabel>(&dialog, 11), nullptr);
    EXPECT_EQ(FindControl<QLineEdit>(&dialog, 12)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(FindControl<QLineEdit>(&dialog, 13)->echoMode(), QLineEdit::Password);
    auto* button = FindControl<CGdipButton>(&dialog, 14);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->HasPressedImage());
    EXPECT_TRUE(button->HasHoverImage());
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 15)->text(), QStringLiteral("OK"));
    // Each # of the mask reads back as a space while unfilled and the brackets and dashes stay, so
    // an empty field still gives 14 characters.
    EXPECT_EQ(FindControl<CMaskedNumberEdit>(&dialog, 16)->GetText(), "(   )-   -    ");
    EXPECT_NE(FindControl<CMyComboBox>(&dialog, 17), nullptr);
    auto* picture = FindControl<CPictureBoxEx>(&dialog, 18);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->IsPlaying());
    EXPECT_EQ(FindControl<QLabel>(&dialog, 12), nullptr) << "a control of another type is not returned";
    EXPECT_EQ(FindControlWidget(&dialog, 99), nullptr);
}

// The third font value is a weight. With 0 the face decides, giving DemiBold for the semibold face
// and Normal for the plain one, while an explicit 700 gives Bold. The colour 0x1F3A5F is read with
// red in the high byte.
TEST(ControlTable, FontsAreCharacterHeightsInPixelsAndSemiboldStaysSemibold) {
    CBitmapDialog dialog;
    dialog.CreateControls(kEveryKind);
    const QFont heading = FindControl<QLabel>(&dialog, 11)->font();
    EXPECT_EQ(heading.pixelSize(), 20);
    EXPECT_EQ(heading.weight(), QFont::DemiBold);
    const QFont edit = FindControl<QLineEdit>(&dialog, 12)->font();
    EXPECT_EQ(edit.pixelSize(), 14);
    EXPECT_EQ(edit.weight(), QFont::Normal);
    EXPECT_EQ(MakeFont({kFaceSegoeUi, 12, 700}).weight(), QFont::Bold);
    EXPECT_EQ(FindControl<QLabel>(&dialog, 11)->palette().color(QPalette::WindowText),
              QColor(0x1F, 0x3A, 0x5F));
}

} // namespace
} // namespace orvane
