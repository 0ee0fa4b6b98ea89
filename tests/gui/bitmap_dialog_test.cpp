#include "cloudclient/dialogs/bitmap_dialog.h"
#include "controls/control_table.h"
#include "controls/gdipbutton.h"
#include "tests/gui/gui_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::test;

constexpr int kStaticId = 1001;
constexpr int kEditId = 1002;
constexpr int kButtonId = 1003;
constexpr QRect kStaticGeometry(300, 100, 200, 30);

const ControlRow kDragTable[] = {
    {.id = kStaticId, .kind = ControlKind::Static, .geometry = kStaticGeometry, .text = "Hi"},
    {.id = kEditId, .kind = ControlKind::Edit, .geometry = {40, 200, 150, 24}},
    {.id = kButtonId,
     .kind = ControlKind::ImageButton,
     .geometry = {40, 300, 16, 16},
     .images = {.standard = kCornersPng}},
};

TEST(BitmapDialog, MissingBitmapDrawsThePlainBackgroundColour) {
    CBitmapDialog dialog;
    dialog.resize(200, 100);
    EXPECT_FALSE(dialog.SetBitmap(kMissingResource));
    EXPECT_FALSE(dialog.HasBitmap());
    EXPECT_EQ(PixelOf(&dialog, {100, 50}), dialog.palette().color(QPalette::Window).rgba());
    dialog.SetBackgroundColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(PixelOf(&dialog, {100, 50}), qRgb(0x12, 0x34, 0x56));
}

TEST(BitmapDialog, BitmapOfTheDialogsSizeIsDrawnOneToOneUnderTransparentStatics) {
    CBitmapDialog dialog;
    dialog.resize(kBackgroundBitmapSize);
    ASSERT_TRUE(dialog.SetBitmap(kBackgroundBitmap));
    dialog.CreateControls(kDragTable);
    const QImage bitmap = LoadResourceImage(kBackgroundBitmap, kResourceBitmap);
    const QImage shown = Grab(&dialog);
    ASSERT_EQ(shown.size(), bitmap.size());
    // Left of the static's short text and inside its rectangle the bitmap
    // shows through; elsewhere (controls apart) every pixel is the bitmap's.
    const QPoint besideText = kStaticGeometry.topRight() + QPoint(-5, 5);
    EXPECT_EQ(shown.pixel(besideText), bitmap.pixel(besideText));
    for (const QPoint at : {QPoint(0, 0), QPoint(10, 10), QPoint(550, 5), QPoint(5, 520), QPoint(560, 525),
                            QPoint(282, 266), QPoint(100, 41), QPoint(400, 400)}) {
        EXPECT_EQ(shown.pixel(at), bitmap.pixel(at)) << at.x() << "," << at.y();
    }
}

TEST(BitmapDialog, BitmapIsStretchedOverALargerDialog) {
    CBitmapDialog dialog;
    dialog.resize(800, 600);
    ASSERT_TRUE(dialog.SetBitmap(kBackgroundBitmap));
    const QImage bitmap = LoadResourceImage(kBackgroundBitmap, kResourceBitmap);
    const QImage shown = Grab(&dialog);
    struct Case {
        QPoint onDialog;
        QPoint onBitmap;
    };
    // Corner blocks are 20x20 on the bitmap: about 28x23 once stretched, so
    // (25,20) lies in the top-left block only when both directions stretch.
    for (const Case& c :
         {Case{{3, 3}, {3, 3}}, Case{{25, 20}, {10, 10}}, Case{{796, 3}, {561, 3}}, Case{{3, 596}, {3, 528}},
          Case{{796, 596}, {561, 528}}, Case{{400, 300}, {282, 266}}, Case{{400, 150}, {282, 133}}}) {
        EXPECT_EQ(shown.pixel(c.onDialog), bitmap.pixel(c.onBitmap))
            << c.onDialog.x() << "," << c.onDialog.y();
    }
}

// Presses at `start` on `target`, moves the pointer by `delta` and releases
// it where the pointer then is.
void DragBy(QWidget* target, QPoint start, QPoint delta) {
    const QPoint pointerEnd = target->mapToGlobal(start + delta);
    QTest::mousePress(target, Qt::LeftButton, {}, start);
    QTest::mouseMove(target, start + delta);
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFromGlobal(pointerEnd));
}

TEST(BitmapDialog, DraggingTheBodyOrAStaticMovesTheWindowButNotOtherControls) {
    struct Case {
        int controlId; // 0: the dialog's background
        bool moves;
    };
    const QPoint delta(30, 20);
    for (const Case& c :
         {Case{0, true}, Case{kStaticId, true}, Case{kButtonId, false}, Case{kEditId, false}}) {
        CBitmapDialog dialog;
        MakeCaptionless(&dialog);
        dialog.resize(kBackgroundBitmapSize);
        dialog.SetBitmap(kBackgroundBitmap);
        dialog.SetDragByBody(true);
        dialog.CreateControls(kDragTable);
        dialog.move(100, 100);
        ASSERT_TRUE(ShowAndWait(&dialog));
        QWidget* target = c.controlId == 0 ? &dialog : FindControlWidget(&dialog, c.controlId);
        ASSERT_NE(target, nullptr) << c.controlId;
        const QPoint before = dialog.pos();
        DragBy(target, c.controlId == 0 ? QPoint(250, 400) : QPoint(8, 8), delta);
        EXPECT_EQ(dialog.pos() - before, c.moves ? delta : QPoint()) << "control " << c.controlId;
    }
}

TEST(BitmapDialog, WithoutDragByBodyTheWindowStays) {
    CBitmapDialog dialog;
    MakeCaptionless(&dialog);
    dialog.resize(300, 200);
    dialog.move(100, 100);
    ASSERT_TRUE(ShowAndWait(&dialog));
    DragBy(&dialog, {150, 100}, {30, 20});
    EXPECT_EQ(dialog.pos(), QPoint(100, 100));
}

} // namespace
} // namespace orvane
