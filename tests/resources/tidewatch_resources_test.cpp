/*
 * Checks the embedded pictures against one table: each decodes at its size, has a dense form, and
 * no other entries sit under the listed resource types. Two more tests look into the skin bitmap,
 * one for a close box that stands out from the body and one for text with a blue link. The
 * environment registered below holds the QGuiApplication while the tests run.
 */
#include "resource_checks.h"

#include "controls/resource_paths.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

::testing::Environment* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Scaled down, a dense form differs from the standard one by antialiasing
// only (a few levels on average); another picture differs by far more.
constexpr int kDenseFormTolerance = 12;

constexpr int kSkinId = 129;
constexpr QSize kSkinSize{192, 127};
// The popup closes on a click in this box (right and bottom exclusive).
constexpr QRect kCloseBox{169, 4, 21, 16};
constexpr int kStripHeight = 24;
// The message column right of the badge.
constexpr int kMessageLeft = 40;
// Measured by ColourDistance, so out of 765, while the contrast below is out of 255.
constexpr int kVisibleDifference = 150;
constexpr int kGlyphContrast = 100;
constexpr int kBlueLead = 60;
constexpr int kMinimumLinkPixels = 20;

const std::vector<PictureEntry> kTidewatchPictures{
    {kResourceBitmap, kSkinId, kSkinSize.width(), kSkinSize.height()},
    {kResourceIcon, 128, 64, 64},
};

QRect BodyArea() {
    return QRect(0, kStripHeight, kSkinSize.width(), kSkinSize.height() - kStripHeight);
}

// Not clipped to the image, so the area must lie inside it.
int BluePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // (30, 80, 200) counts, as 200 is above 30 + 60 and above 80; (150, 150, 200) does
            // not, as 200 is below 210.
            count += colour.blue() > colour.red() + kBlueLead && colour.blue() > colour.green() ? 1 : 0;
        }
    }
    return count;
}

TEST(TidewatchResources, EveryPictureHasItsTypeAndSize) {
    for (const PictureEntry& entry : kTidewatchPictures) {
        const QImage picture = LoadPicture(entry.id, entry.type);
        ASSERT_FALSE(picture.isNull()) << entry.type << " " << entry.id << " is missing or does not decode";
        EXPECT_EQ(picture.size(), QSize(entry.width, entry.height)) << entry.type << " " << entry.id;
        EXPECT_GT(VisiblePixels(picture), 0) << entry.type << " " << entry.id << " is empty";
    }
}

TEST(TidewatchResources, EveryPictureAlsoComesAtTwiceTheDensity) {
    ExpectDenseForms(kTidewatchPictures, kDenseFormTolerance);
}

TEST(TidewatchResources, EmbedsOnlyItsOwnSet) {
    for (const char* type : {kResourcePng, kResourceBitmap, kResourceIcon, kResourceGif, kResourceCsv}) {
        // A type without rows in the table expects an empty set, so any stray entry under it
        // fails.
        EXPECT_EQ(EmbeddedEntries(type), ExpectedEntries(kTidewatchPictures, type)) << type;
    }
}

TEST(TidewatchResources, SkinShowsACloseBoxApartFromTheBody) {
    const QImage skin = LoadPicture(kSkinId, kResourceBitmap);
    ASSERT_EQ(skin.size(), kSkinSize);
    EXPECT_TRUE(FullyOpaque(skin));
    EXPECT_GT(ColourDistance(MeanColour(skin, kCloseBox), MeanColour(skin, BodyArea())), kVisibleDifference);
    EXPECT_GT(LuminanceSpread(skin, kCloseBox), kGlyphContrast) << "the close box carries an X";
}

TEST(TidewatchResources, SkinMessageHasABlueLink) {
    const QImage skin = LoadPicture(kSkinId, kResourceBitmap);
    // Columns 40 to 190 and rows 25 to 125, which leaves out the skin's last column and row and
    // the body's first row.
    const QRect message(kMessageLeft, kStripHeight + 1, kSkinSize.width() - kMessageLeft - 1,
                        kSkinSize.height() - kStripHeight - 2);
    EXPECT_GT(LuminanceSpread(skin, message), kGlyphContrast) << "the body holds text";
    EXPECT_GE(BluePixels(skin, message), kMinimumLinkPixels);
}

} // namespace
} // namespace orvane::test
