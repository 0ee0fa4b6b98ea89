/*
 * Checks two rules on GIF data: how long a frame is shown for a given delay value, and what
 * ParseGifScreen reads from the start of a file. The screen tests take one small valid
 * description, change a single aspect of it, turn it into bytes with BuildGif and parse the
 * result.
 */
#include "cloudclient/dialogs/gif_rules.h"
#include "tests/gui/gif_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {
namespace {

using test::BuildGif;
using test::GifFile;
using test::SolidGifFrame;

// Delays are in hundredths of a second. Values under 5 become 100 ms and from 5 on the value is
// multiplied by ten, so 4 gives 100 but 5 gives 50.
TEST(GifFrameDuration, ShortDelaysBecomeOneHundredMilliseconds) {
    struct Case {
        int delayValue;
        int expectedMs;
    };
    for (const Case& c :
         {Case{0, 100}, Case{1, 100}, Case{4, 100}, Case{5, 50}, Case{10, 100}, Case{37, 370}}) {
        EXPECT_EQ(GifFrameDurationMs(c.delayValue), c.expectedMs) << "delay value " << c.delayValue;
    }
}

// The width of 300 needs both bytes of its field. Background index 1 is not the first entry, so a
// parser that ignored the index would return 0x102030 instead of 0xA0B0C0.
GifFile TwoColourGif() {
    GifFile gif;
    gif.width = 300;
    gif.height = 2;
    gif.globalColors = {0x102030, 0xA0B0C0, 0x00FF00};
    gif.backgroundIndex = 1;
    gif.frames = {SolidGifFrame(0, 0, 300, 2, 0)};
    return gif;
}

TEST(GifScreen, ReadsSizeAndBackgroundColourFromTheGlobalTable) {
    const std::optional<GifScreen> screen = ParseGifScreen(BuildGif(TwoColourGif()));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->gif89a);
    EXPECT_EQ(screen->width, 300);
    EXPECT_EQ(screen->height, 2);
    EXPECT_TRUE(screen->hasGlobalColorTable);
    EXPECT_EQ(screen->globalColorCount, 4); // three colours round up to a table of four
    EXPECT_EQ(screen->backgroundIndex, 1);
    EXPECT_EQ(screen->backgroundRgb, 0xA0B0C0u);
}

TEST(GifScreen, WithoutAGlobalTableTheBackgroundIsWhite) {
    GifFile gif = TwoColourGif();
    // The colours move to the frame, so its pixels still have a table to refer to. The background
    // does not use that local table: its index is still read as 1, yet the colour is white.
    gif.frames[0].localColors = gif.globalColors;
    gif.globalColors.clear();
    const std::optional<GifScreen> screen = ParseGifScreen(BuildGif(gif));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->hasGlobalColorTable);
    EXPECT_EQ(screen->backgroundIndex, 1);
    EXPECT_EQ(screen->backgroundRgb, kGifWhite);
}

TEST(GifScreen, BackgroundIndexBeyondTheTableIsWhite) {
    GifFile gif = TwoColourGif();
    // The table has four entries, so 7 lies past its end.
    gif.backgroundIndex = 7;
    const std::optional<GifScreen> screen = ParseGifScreen(BuildGif(gif));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->backgroundRgb, kGifWhite);
}

TEST(GifScreen, AcceptsBothVersionsAndNothingElse) {
    struct Case {
        const char* signature;
        bool accepted;
    };
    // The signatures are all six bytes long, so the fields after them keep their places and the
    // signature alone decides.
    for (const Case& c : {Case{"GIF87a", true}, Case{"GIF89a", true}, Case{"GIF88a", false},
                          Case{"gif89a", false}, Case{"\x89PNG\r\n", false}}) {
        GifFile gif = TwoColourGif();
        gif.signature = c.signature;
        EXPECT_EQ(ParseGifScreen(BuildGif(gif)).has_value(), c.accepted) << c.signature;
    }
}

TEST(GifScreen, RejectsATruncatedScreenDescriptor) {
    std::vector<std::uint8_t> bytes = BuildGif(TwoColourGif());
    // Six signature bytes and seven descriptor bytes make 13, so 12 is one byte short.
    bytes.resize(12);
    EXPECT_FALSE(ParseGifScreen(bytes));
}

} // namespace
} // namespace orvane
