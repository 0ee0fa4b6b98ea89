/*
 * Checks how a dialog paints its background and which of its parts let the user drag the window.
 * The painting tests grab the dialog as an image and compare single pixels with the palette or
 * with the bitmap loaded on its own. The dragging tests show a real window, send it mouse events
 * through DragBy and compare its position before and after. Two control tables supply the widgets,
 * one for the dialog and one for a list row inside it, and the widgets are looked up by id.
 */
#include "cloudclient/dialogs/bitmap_dialog.h"
#include "cloudclient/dialogs/list_container.h"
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
constexpr int kDisabledButtonId = 1004;
constexpr QRect kStaticGeometry(300, 100, 200, 30);
constexpr QRect kListGeometry(300, 300, 200, 100);
constexpr QRect kRowGeometry(1, 1, 198, 35);
constexpr int kRowIconId = 1055;
constexpr int kRowTextId = 1050;

// Both icon buttons are created alike; DraggableDialog disables the one with kDisabledButtonId
// afterwards, so the painting test sees it enabled.
const ControlRow kDragTable[] = {
    {.id = kStaticId, .kind = ControlKind::Static, .geometry = kStaticGeometry, .text = "Hi"},
    {.id = kEditId, .kind = ControlKind::Edit, .geometry = {40, 200, 150, 24}},
    {.id = kButtonId,
     .kind = ControlKind::ImageButton,
     .geometry = {40, 300, 16, 16},
     .images = {.standard = kCornersPng}},
    {.id = kDisabledButtonId,
     .kind = ControlKind::ImageButton,
     .geometry = {80, 300, 16, 16},
     .images = {.standard = kCornersPng}},
};

// The positions are relative to the row, not to the dialog or the list.
const ControlRow kRowTable[] = {
    {.id = kRowIconId,
     .kind = ControlKind::ImageButton,
     .geometry = {4, 10, 16, 16},
     .images = {.standard = kCornersPng}},
    {.id = kRowTextId, .kind = ControlKind::Static, .geometry = {40, 6, 120, 24}, .text = "Alice Baker"},
};

TEST(BitmapDialog, MissingBitmapDrawsThePlainBackgroundColour) {
    CBitmapDialog dialog;
    dialog.resize(200, 100);
    // A resource that cannot be loaded is reported by the return value and leaves the dialog
    // without a bitmap, so the palette's window colour is painted. A colour set later replaces it.
    EXPECT_FALSE(dialog.SetBitmap(kMissingResource));
    EXPECT_FALSE(dialog.HasBitmap());
    EXPECT_EQ(PixelOf(&dialog, {100, 50}), dialog.palette().color(QPalette::Window).rgba());
    dialog.SetBackgroundColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(PixelOf(&dialog, {100, 50}), qRgb(0x12, 0x34, 0x56));
}

TEST(BitmapDialog, BitmapOfTheDialogsSizeIsDrawnOneToOneUnderTransparentStatics) {
    CBitmapDialog dialog;
    // The same size as the bitmap, so nothing is scaled and a point on the dialog is the same
    // point on the bitmap.
    dialog.resize(kBackgroundBitmapSize);
    ASSERT_TRUE(dialog.SetBitmap(kBackgroundBitmap));
    dialog.CreateControls(kDragTable);
    const QImage bitmap = LoadResourceImage(kBackgroundBitmap, kResourceBitmap);
    const QImage shown = Grab(&dialog);
    // Fatal, since the pixel comparisons below make sense just when both images have the same
    // size.
    ASSERT_EQ(shown.size(), bitmap.size());
    // Left of the static's short text and inside its rectangle the bitmap
    // shows through; elsewhere (controls apart) every pixel is the bitmap's.
    const QPoint besideText = kStaticGeometry.topRight() + QPoint(-5, 5);
    // QRect::topRight is the last column inside the rectangle, 300 + 200 - 1 = 499, so the point
    // tested is (494, 105).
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
    // A point on the stretched dialog and the bitmap point that must show there: the middle of 800
    // by 600, (400, 300), falls on (282, 266), and points 3 pixels from a corner fall within that
    // corner's block.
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
    // Taken in screen coordinates before the drag, because the target may move along with the
    // window. With start (8, 8) and delta (30, 20) the pointer is moved to (38, 28) on the target;
    // once the window has followed, that same screen point is (8, 8) again. Releasing at (38, 28)
    // would put the pointer a second delta further on.
    const QPoint pointerEnd = target->mapToGlobal(start + delta);
    QTest::mousePress(target, Qt::LeftButton, {}, start);
    QTest::mouseMove(target, start + delta);
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFromGlobal(pointerEnd));
}

// A dialog dragged by its body, with a list of one row as the send and
// contacts windows have: the row holds a static text and a disabled icon.
class DraggableDialog : public ::testing::Test {
protected:
    void SetUp() override {
        MakeCaptionless(&dialog_);
        dialog_.resize(kBackgroundBitmapSize);
        dialog_.SetBitmap(kBackgroundBitmap);
        dialog_.SetDragByBody(true);
        dialog_.CreateControls(kDragTable);
        // Done after CreateControls, as the widget does not exist before it.
        FindControlWidget(&dialog_, kDisabledButtonId)->setEnabled(false);
        list_ = new ListContainer(&dialog_);
        list_->setGeometry(kListGeometry);
        list_->ResetRows(1);
        // The row is a child of the list's content and not of the dialog, so a press on it has to
        // pass through the list before it could reach the body.
        row_ = new ListPart(list_->Content());
        row_->setGeometry(kRowGeometry);
        row_->CreateControls(kRowTable);
        FindControlWidget(row_, kRowIconId)->setEnabled(false);
        list_->SetRow(0, row_);
        // bottom() is the last line inside the row, 1 + 35 - 1 = 35, so the height passed is 36.
        list_->ShowAllRows(kRowGeometry.bottom() + 1);
        dialog_.move(100, 100);
        // The window is shown last, already filled and in place. A failure here is fatal, and the
        // test body is then not run.
        ASSERT_TRUE(ShowAndWait(&dialog_));
    }

    CBitmapDialog dialog_;
    ListContainer* list_ = nullptr;
    ListPart* row_ = nullptr;
};

TEST_F(DraggableDialog, OnlyTheBodyAndItsOwnStaticsMoveTheWindow) {
    struct Case {
        const char* what;
        QWidget* target;
        QPoint start;
        bool moves;
    };
    // Different distances across and down, so swapped or half-applied movement would show.
    const QPoint delta(30, 20);
    for (const Case& c : {
             Case{"body", &dialog_, {250, 400}, true},
             Case{"static", FindControlWidget(&dialog_, kStaticId), {8, 8}, true},
             Case{"button", FindControlWidget(&dialog_, kButtonId), {8, 8}, false},
             Case{"disabled button", FindControlWidget(&dialog_, kDisabledButtonId), {8, 8}, false},
             Case{"edit", FindControlWidget(&dialog_, kEditId), {8, 8}, false},
             Case{"list below its rows", list_, {100, 80}, false},
             Case{"row", row_, {150, 20}, false},
             Case{"static of a row", FindControlWidget(row_, kRowTextId), {8, 8}, false},
             Case{"disabled icon of a row", FindControlWidget(row_, kRowIconId), {8, 8}, false},
         }) {
        ASSERT_NE(c.target, nullptr) << c.what;
        // All cases share one window and those that move it leave it moved, so the position is
        // read anew before each drag.
        const QPoint before = dialog_.pos();
        DragBy(c.target, c.start, delta);
        // QPoint() is (0, 0): where no move is expected, the window must not shift by even a
        // pixel.
        EXPECT_EQ(dialog_.pos() - before, c.moves ? delta : QPoint()) << c.what;
    }
}

// The counterpart to the "body" case: the same kind of drag on a captionless window, but without
// SetDragByBody.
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
