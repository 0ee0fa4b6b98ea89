/*
 * Checks the colours a combo box paints, by drawing it into images and reading their pixels. Popup
 * items are drawn by calling the box's item delegate directly, so no popup has to open; DrawItem
 * sums the result up as a corner colour, a darkest channel and a flag for pure grey. One test uses
 * this to tell highlighted items from ordinary ones. The other grabs the closed control and looks
 * at its background and the frame around its arrow.
 */
#include "cloudclient/dialogs/my_combo_box.h"
#include "tests/gui/gui_test_support.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using namespace orvane::test;

// Magenta is not grey, so a single pixel that the delegate leaves unpainted turns allGrey false.
constexpr QRgb kUntouched = 0xFFFF00FF;
constexpr QSize kItemSize(140, 24);

struct ItemDrawing {
    QRgb corner = 0;
    // Starts at the highest channel value so that the first pixel read can lower it.
    int darkest = 255; // the lowest colour channel of any pixel
    bool allGrey = true;
};

// Paints one row as the popup would and measures the image.
ItemDrawing DrawItem(CMyComboBox& combo, int row, bool highlighted) {
    QImage image(kItemSize, QImage::Format_ARGB32);
    image.fill(kUntouched);
    QStyleOptionViewItem option;
    option.initFrom(combo.view());
    option.rect = QRect(QPoint(), kItemSize);
    option.font = combo.view()->font();
    option.fontMetrics = QFontMetrics(option.font);
    // Assigned, not added, so flags that initFrom took from the view, such as focus, do not affect
    // the drawing.
    option.state = QStyle::State_Enabled | (highlighted ? QStyle::State_Selected : QStyle::State_None);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        combo.itemDelegate()->paint(&painter, option, combo.model()->index(row, 0));
    }
    ItemDrawing drawing;
    drawing.corner = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            drawing.darkest = std::min({drawing.darkest, qRed(pixel), qGreen(pixel), qBlue(pixel)});
            drawing.allGrey =
                drawing.allGrey && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
        }
    }
    return drawing;
}

TEST(MyComboBox, HighlightedItemIsDrawnInTheShadowColourOthersInBlackOnWhite) {
    CMyComboBox combo;
    combo.addItems({QStringLiteral("Mississippi"), QStringLiteral("Wellington")});
    // One channel is enough for the shadow's level, because the test also requires every pixel to
    // be grey.
    const int shadow = qRed(CMyComboBox::ShadowColor().rgb());
    struct Case {
        int row;
        bool highlighted;
        int darkestFrom;
        int darkestTo;
    };
    // Antialiased text runs from white down to its colour; only its core
    // pixels reach the colour itself.
    for (const Case& c : {Case{0, true, shadow - 8, shadow}, Case{1, true, shadow - 8, shadow},
                          Case{0, false, 0, 40}, Case{1, false, 0, 40}}) {
        const ItemDrawing drawing = DrawItem(combo, c.row, c.highlighted);
        // The corner must be white for highlighted rows too: the highlight changes the text colour
        // and fills no bar behind it.
        EXPECT_EQ(drawing.corner, qRgb(255, 255, 255)) << "row " << c.row;
        EXPECT_TRUE(drawing.allGrey) << "row " << c.row;
        EXPECT_GE(drawing.darkest, c.darkestFrom) << "row " << c.row << " highlighted " << c.highlighted;
        EXPECT_LE(drawing.darkest, c.darkestTo) << "row " << c.row << " highlighted " << c.highlighted;
    }
}

TEST(MyComboBox, IsAWhiteNinePointControlWithALightFrameAroundTheArrow) {
    CMyComboBox combo;
    combo.addItems({QStringLiteral("One")});
    combo.resize(160, 26);
    EXPECT_EQ(combo.font().pointSize(), 9);
    const QImage shown = Grab(&combo);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(1, shown.height() - 2), qRgb(255, 255, 255));
    EXPECT_EQ(combo.view()->palette().color(QPalette::Base), QColor(Qt::white));
    // The light frame around the drop-down button, on the right half.
    int frameColourPixels = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = shown.width() / 2; x < shown.width(); ++x) {
            // The comparison adds 1 for a match and 0 otherwise.
            frameColourPixels += shown.pixel(x, y) == CMyComboBox::ArrowFrameColor().rgb();
        }
    }
    // A vertical line one pixel wide gives at most one match per row, which equals the height;
    // asking for more means that further parts of the frame must be there.
    EXPECT_GT(frameColourPixels, shown.height());
}

} // namespace
} // namespace orvane
