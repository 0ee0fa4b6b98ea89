// The programs' own pictures on a screen of twice the density: the dense
// ("@2x") forms are drawn one image pixel to one screen pixel, while every
// size and position stays in logical pixels.

#include "cloudclient/dialogs/bitmap_dialog.h"
#include "controls/gdipbutton.h"
#include "controls/resource_paths.h"
#include "tests/gui/gui_test_support.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::test;

// The first three of these numbers are loaded as bitmaps or PNGs and the last as an icon; each one
// also appears in the "@2x" path that its test reads for comparison.
constexpr int kSendStandardPng = 169; // 160 x 40
constexpr QSize kSendSize(160, 40);
constexpr int kSendWindowBitmap = 157; // 565 x 620
constexpr QSize kSendWindowSize(565, 620);
constexpr int kUsaFlagPng = 172;      // 16 x 16
constexpr int kApplicationIcon = 128; // 64 x 64
// The picture sits one logical pixel right of and below the button's corner.
constexpr int kPictureOffsetInImagePixels = 2;

// Reads the expected picture straight from its file, past the code under test. This and AsArgb
// both end in ARGB32 because QImage's == compares the format too, so equal pixels in two formats
// would count as different.
QImage Dense(const char* path) {
    return QImageReader(QString::fromLatin1(path)).read().convertToFormat(QImage::Format_ARGB32);
}

QImage AsArgb(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

class HighDensity : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a run at another scale
    // reports its cause and not a string of size mismatches.
    void SetUp() override { ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2"; }
};

TEST_F(HighDensity, PicturesLoadInTheirDenseFormAtTheirLogicalSize) {
    CGdiPlusBitmapResource picture;
    ASSERT_TRUE(picture.Load(kSendStandardPng));
    // The 160 x 40 picture must arrive as 320 x 80 image pixels; with a ratio of 2.0 its logical
    // size is 160 x 40 again.
    EXPECT_EQ(picture.Image().size(), kSendSize * 2);
    EXPECT_EQ(picture.Image().devicePixelRatio(), 2.0);
    EXPECT_EQ(picture.Image().deviceIndependentSize(), QSizeF(kSendSize));
    // Loading again into the same object replaces the dense picture. The explicit ratio of 1.0
    // overrules the screen's 2.0.
    ASSERT_TRUE(picture.Load(kSendStandardPng, kResourcePng, 1.0));
    EXPECT_EQ(picture.Image().size(), kSendSize) << "a screen of standard density gets the standard form";
}

TEST_F(HighDensity, AnImageButtonDrawsItsDensePictureOneToOne) {
    QWidget host;
    host.resize(200, 60);
    auto* button = new CGdipButton(&host);
    button->setGeometry(QRect(QPoint(10, 10), kSendSize));
    ASSERT_TRUE(button->LoadStdImage(kSendStandardPng));
    ASSERT_TRUE(ShowAndWait(&host));
    EXPECT_EQ(button->size(), kSendSize) << "the layout stays in logical pixels";

    const QPixmap drawn = button->grab();
    EXPECT_EQ(drawn.devicePixelRatio(), 2.0);
    EXPECT_EQ(drawn.size(), kSendSize * 2) << "the button's image pixels are twice its logical size";
    const QImage shown = AsArgb(drawn);
    const QImage dense = Dense(":/PNG/169@2x.png");
    ASSERT_EQ(dense.size(), kSendSize * 2);
    int compared = 0;
    // Picture pixel (0, 0) is expected at (2, 2) of the grab. The bounds therefore stop two short,
    // at x = 317 and y = 77 of 320 x 80: the picture's last two rows and columns fall outside the
    // button.
    for (int y = 0; y + kPictureOffsetInImagePixels < shown.height(); ++y) {
        for (int x = 0; x + kPictureOffsetInImagePixels < shown.width(); ++x) {
            const QRgb expected = dense.pixel(x, y);
            // Translucent pixels blend with what lies beneath them, so only fully opaque ones have
            // a colour known in advance.
            if (qAlpha(expected) == 255) {
                ASSERT_EQ(shown.pixel(x + kPictureOffsetInImagePixels, y + kPictureOffsetInImagePixels),
                          expected)
                    << x << "," << y;
                ++compared;
            }
        }
    }
    // Without this check a picture with no opaque pixels would pass the loop with nothing
    // compared. At least 6401 of the 318 x 78 = 24804 pixels visited must count.
    EXPECT_GT(compared, kSendSize.width() * kSendSize.height()) << "most of the button is opaque";
}

TEST_F(HighDensity, ADialogDrawsItsDenseBackgroundOneToOne) {
    CBitmapDialog dialog;
    dialog.resize(kSendWindowSize);
    ASSERT_TRUE(dialog.SetBitmap(kSendWindowBitmap));
    const QPixmap drawn = dialog.grab();
    EXPECT_EQ(drawn.size(), kSendWindowSize * 2);
    // The whole 1130 x 1240 grab must match, so scaling the standard form up, or shifting the
    // picture by one pixel, fails here.
    EXPECT_EQ(AsArgb(drawn), Dense(":/BITMAP/157@2x.png"));
}

TEST_F(HighDensity, IconsTakeTheDenseFormByThemselves) {
    // The size asked for is logical: 16 x 16 at a ratio of 2.0 has to come back as 32 x 32 image
    // pixels. The "@2x" name appears only on the expected side.
    const QPixmap flag = QIcon(ResourcePath(kUsaFlagPng, kResourcePng)).pixmap(QSize(16, 16));
    EXPECT_EQ(flag.devicePixelRatio(), 2.0);
    EXPECT_EQ(AsArgb(flag), Dense(":/PNG/172@2x.png"));
    const QPixmap icon = QIcon(ResourcePath(kApplicationIcon, kResourceIcon)).pixmap(QSize(64, 64));
    EXPECT_EQ(AsArgb(icon), Dense(":/ICON/128@2x.png"));
}

} // namespace
} // namespace orvane
