/*
 * Checks how CGdipButton picks and places its picture by grabbing it and comparing pixels, and how
 * CGdiPlusBitmapResource reports loading. The fixture puts one 16 by 16 button on a host window of
 * a known colour; a test loads pictures, shows the host where pointer events matter, sends mouse
 * input and reads the colour at one inner point. Since the standard, hover and pressed pictures
 * have different fill colours, that single pixel tells which one is drawn.
 */
#include "controls/gdipbutton.h"
#include "tests/gui/gui_test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::test;

// The alpha byte is FF because these values are compared whole with grabbed ARGB pixels.
constexpr QRgb kHostColour = 0xFF204060;
constexpr QRgb kOtherHostColour = 0xFFE0C040;
constexpr QRect kButtonGeometry(10, 10, 16, 16);
// This point is in the button's coordinates, the next one in the host's. The button covers 10 to
// 25 in both directions there, so (80, 50) is well outside it.
constexpr QPoint kInsideButton(6, 6);
constexpr QPoint kAwayFromButton(80, 50);

// Changes just the Window role of a copied palette. The colour becomes visible on the host because
// SetUp turns on autoFillBackground.
void PaintBackground(QWidget& widget, QRgb colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(colour));
    widget.setPalette(palette);
}

// A window filled with one colour, holding the button under test.
class GdipButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_.resize(100, 60);
        host_.setAutoFillBackground(true);
        PaintBackground(host_, kHostColour);
        // The host is the parent and deletes the button, so the fixture must not.
        button_ = new CGdipButton(&host_);
        button_->setGeometry(kButtonGeometry);
    }

    void ShowHost() { ASSERT_TRUE(ShowAndWait(&host_)); }

    QRgb ShownColour() { return PixelOf(button_, kInsideButton); }

    QWidget host_;
    CGdipButton* button_ = nullptr;
};

// A resource that is missing, has zero bytes or is no picture must make Load return false and
// leave IsLoaded false. The last part reuses one object to check that a failed load does not keep
// the old picture.
TEST(GdiPlusBitmapResource, LoadsOnlyPresentNonEmptyPictures) {
    struct Case {
        int id;
        bool loads;
    };
    for (const Case& c : {Case{kCornersPng, true}, Case{kEmptyPng, false}, Case{kNotAPicturePng, false},
                          Case{kMissingResource, false}}) {
        CGdiPlusBitmapResource picture;
        EXPECT_EQ(picture.Load(c.id), c.loads) << c.id;
        EXPECT_EQ(picture.IsLoaded(), c.loads) << c.id;
    }
    CGdiPlusBitmapResource picture;
    ASSERT_TRUE(picture.Load(kCornersPng));
    EXPECT_FALSE(picture.Load(kMissingResource)) << "a failed load releases the earlier picture";
    EXPECT_FALSE(picture.IsLoaded());
}

// The picture is as large as the button but drawn at (1, 1), so button pixel (15, 15) shows
// picture pixel (14, 14), and picture column and row 15 fall outside. Row 0 keeps the host colour.
TEST_F(GdipButtonTest, PictureSitsOnePixelInWithLastColumnAndRowClipped) {
    ASSERT_TRUE(button_->LoadStdImage(kCornersPng));
    const QImage picture = LoadResourceImage(kCornersPng, kResourcePng);
    const QImage shown = Grab(button_);
    EXPECT_EQ(shown.pixel(0, 0), kHostColour);
    EXPECT_EQ(shown.pixel(15, 0), kHostColour);
    EXPECT_EQ(shown.pixel(1, 1), picture.pixel(0, 0));
    EXPECT_EQ(shown.pixel(15, 15), picture.pixel(14, 14));
    // Guards the check above: if both picture pixels were equal, a picture drawn without the
    // offset would pass too.
    EXPECT_NE(picture.pixel(14, 14), picture.pixel(15, 15));
}

TEST_F(GdipButtonTest, BackgroundIsTheParentsAsItIsNow) {
    ASSERT_TRUE(button_->LoadStdImage(kCornersPng));
    ShowHost();
    EXPECT_EQ(PixelOf(button_, {0, 0}), kHostColour);
    // The button has been drawn once by now, so a background remembered from that first drawing
    // would show up here as the old colour.
    PaintBackground(host_, kOtherHostColour);
    EXPECT_EQ(PixelOf(button_, {0, 0}), kOtherHostColour);
    EXPECT_EQ(PixelOf(&host_, kButtonGeometry.topLeft()), kOtherHostColour) << "on the window too";
    EXPECT_EQ(PixelOf(button_, kInsideButton), kCornersFill);
}

TEST_F(GdipButtonTest, WithoutStandardPictureDrawsNothingOfItsOwn) {
    button_->LoadHoverImage(kHoverPng);
    button_->LoadPressedImage(kPressedPng);
    // Reads the host, which is grabbed together with its children, at (16, 16), a point under the
    // button. The host colour there means the hover and pressed pictures are not used on their
    // own.
    EXPECT_EQ(PixelOf(&host_, kButtonGeometry.topLeft() + kInsideButton), kHostColour);
}

TEST_F(GdipButtonTest, HoverShowsEachTimeThePointerComesBack) {
    button_->LoadStdImage(kCornersPng);
    button_->LoadHoverImage(kHoverPng);
    ShowHost();
    EXPECT_EQ(ShownColour(), kCornersFill);
    // The second round shows that leaving resets the hover state fully enough for the next entry
    // to be noticed.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseMove(button_, kInsideButton);
        EXPECT_TRUE(button_->IsHovering()) << "round " << round;
        EXPECT_EQ(ShownColour(), kHoverFill) << "round " << round;
        QTest::mouseMove(&host_, kAwayFromButton);
        EXPECT_FALSE(button_->IsHovering()) << "round " << round;
        EXPECT_EQ(ShownColour(), kCornersFill) << "round " << round;
    }
}

TEST_F(GdipButtonTest, HoverPictureSameAsStandardChangesNothing) {
    button_->LoadStdImage(kCornersPng);
    button_->LoadHoverImage(kCornersPng);
    ShowHost();
    const QImage normal = Grab(button_);
    QTest::mouseMove(button_, kInsideButton);
    // Without this, two equal grabs could just mean that the hover never began.
    ASSERT_TRUE(button_->IsHovering());
    EXPECT_EQ(Grab(button_), normal);
}

TEST_F(GdipButtonTest, PressedPictureShowsWhilePressed) {
    button_->LoadStdImage(kCornersPng);
    button_->LoadPressedImage(kPressedPng);
    ShowHost();
    QTest::mousePress(button_, Qt::LeftButton, {}, kInsideButton);
    EXPECT_EQ(ShownColour(), kPressedFill);
    QTest::mouseRelease(button_, Qt::LeftButton, {}, kInsideButton);
    EXPECT_EQ(ShownColour(), kCornersFill);
}

// The pointer is moved in first, so what the press has to keep is the hover picture and not the
// standard one.
TEST_F(GdipButtonTest, WithoutPressedPictureThePressKeepsWhatWasShown) {
    button_->LoadStdImage(kCornersPng);
    button_->LoadHoverImage(kHoverPng);
    ShowHost();
    QTest::mouseMove(button_, kInsideButton);
    const QImage hovered = Grab(button_);
    QTest::mousePress(button_, Qt::LeftButton, {}, kInsideButton);
    ASSERT_TRUE(button_->isDown());
    EXPECT_EQ(Grab(button_), hovered);
    QTest::mouseRelease(button_, Qt::LeftButton, {}, kInsideButton);
}

// Walks one button through enabled, disabled under the pointer, re-entered, pressed and enabled
// again, comparing whole grabs with the one taken at the start. Before each re-entry the pointer
// is moved away, because a move within the button would not count as entering it.
TEST_F(GdipButtonTest, DisabledShowsOnlyItsStandardPictureAndOtherwiseLooksLikeEnabled) {
    button_->LoadPressedImage(kPressedPng);
    button_->LoadStdImage(kCornersPng);
    button_->LoadHoverImage(kHoverPng);
    ShowHost();
    const QImage enabled = Grab(button_);
    QTest::mouseMove(&host_, kAwayFromButton);
    QTest::mouseMove(button_, kInsideButton);
    ASSERT_EQ(ShownColour(), kHoverFill);
    button_->setEnabled(false);
    EXPECT_EQ(ShownColour(), kCornersFill) << "disabled under the pointer: no hover look";
    EXPECT_EQ(Grab(button_), enabled);
    QTest::mouseMove(&host_, kAwayFromButton);
    QTest::mouseMove(button_, kInsideButton);
    EXPECT_EQ(Grab(button_), enabled) << "the pointer coming back lights nothing";
    QTest::mousePress(button_, Qt::LeftButton, {}, kInsideButton);
    EXPECT_EQ(Grab(button_), enabled) << "nor does a press";
    QTest::mouseRelease(button_, Qt::LeftButton, {}, kInsideButton);
    button_->setEnabled(true);
    QTest::mouseMove(&host_, kAwayFromButton);
    QTest::mouseMove(button_, kInsideButton);
    EXPECT_EQ(ShownColour(), kHoverFill) << "enabled again, it lights up";
}

TEST_F(GdipButtonTest, DoubleClickCountsAsTwoClicks) {
    button_->LoadStdImage(kCornersPng);
    ShowHost();
    // The spy records signals from its creation on, so it has to exist before the double click is
    // sent.
    QSignalSpy clicks(button_, &QAbstractButton::clicked);
    QTest::mouseDClick(button_, Qt::LeftButton, {}, kInsideButton);
    EXPECT_EQ(clicks.count(), 2);
}

} // namespace
} // namespace orvane
