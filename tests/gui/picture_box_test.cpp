/*
 * Plays small GIFs built in memory, and a few resources, in a picture box and checks timing, frame
 * composition and the end of playing. EightByEight supplies a picture without frames, the tests
 * add solid rectangles through Timed, and BuildGif turns the result into bytes for LoadFromBytes.
 * Where the drawing matters, PlayOneLoop runs the animation and returns a grab for each frame,
 * from which single pixels are compared. Playing needs a running event loop, which the QTest wait
 * functions provide.
 */
#include "cloudclient/dialogs/picture_box_ex.h"
#include "controls/resource_paths.h"
#include "tests/gui/gif_builder.h"
#include "tests/gui/gui_test_support.h"

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace orvane {
namespace {

using namespace orvane::test;

// Written as 0xRRGGBB without alpha; Opaque adds the alpha before a comparison with image pixels.
constexpr std::uint32_t kYellow = 0xFFFF00;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
// Colour indices into kColours.
constexpr std::uint8_t kYellowIndex = 0;
constexpr std::uint8_t kRedIndex = 1;
constexpr std::uint8_t kBlueIndex = 2;
constexpr std::uint8_t kTransparentIndex = 3;
// The order must agree with the index constants: entry 2 is blue because kBlueIndex is 2. GIF
// colour tables have a power of two as their size, and four entries meet that.
const std::vector<std::uint32_t> kColours = {kYellow, kRed, kBlue, kGreen};

constexpr int kScreen = 8;
constexpr int kFastDelay = 5; // 50 ms
constexpr int kPatienceMs = 5000;

QRgb Opaque(std::uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// QByteArray copies the bytes here, so the vector may be a temporary.
QByteArray ToBytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

GifFile EightByEight() {
    GifFile gif;
    gif.width = kScreen;
    gif.height = kScreen;
    gif.globalColors = kColours;
    gif.backgroundIndex = kYellowIndex;
    return gif;
}

// Works on its own copy of the frame. The default disposal leaves the frame's pixels in place for
// the next one to draw over.
GifFrame Timed(GifFrame frame, GifDisposal disposal = GifDisposal::Keep) {
    frame.delayValue = kFastDelay;
    frame.disposal = disposal;
    return frame;
}

// Plays the picture and keeps what it showed at each frame of the first
// round and at the start of the second.
std::map<int, QImage> PlayOneLoop(CPictureBoxEx& box) {
    std::map<int, QImage> shown;
    std::map<int, QImage> secondRound;
    bool loopedOnce = false;
    // The signal is handled at once on the same thread, so the grab shows the frame just
    // announced.
    QObject::connect(&box, &CPictureBoxEx::frameShown, &box, [&](int index) {
        // Frame 0 counts as a new round only after another frame has been kept, so the
        // announcement at the start is not mistaken for a loop. A picture with one frame would
        // never get there and would use up the whole wait.
        if (index == 0 && shown.size() > 1) {
            loopedOnce = true;
        }
        (loopedOnce ? secondRound : shown)[index] = Grab(&box);
    });
    box.Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondRound.count(0) != 0; }, kPatienceMs));
    // The slot writes into local variables of this function, so playing has to end before they go
    // out of scope.
    box.Stop();
    // If the wait ran out, the lookup inserts a null image and the pixel checks of the caller fail
    // as well.
    shown[-1] = secondRound[0]; // -1: frame 0 once the loop has started over
    return shown;
}

TEST(PictureBoxEx, FrameTimesFollowTheDelayRule) {
    GifFile gif = EightByEight();
    // Delays are hundredths of a second. 5 and 10 are kept as 50 and 100 ms, while 0 and 4 are
    // replaced by 100 ms.
    for (int delay : {0, 4, 5, 10}) {
        GifFrame frame = SolidGifFrame(0, 0, kScreen, kScreen, kRedIndex);
        frame.delayValue = delay;
        gif.frames.push_back(frame);
    }
    CPictureBoxEx box;
    ASSERT_TRUE(box.LoadFromBytes(ToBytes(BuildGif(gif))));
    EXPECT_EQ(box.FrameDurationsMs(), (std::vector<int>{100, 100, 50, 100}));
}

TEST(PictureBoxEx, LoadsItsResourceByNumber) {
    CPictureBoxEx box;
    ASSERT_TRUE(box.Load(kDotsGif));
    EXPECT_EQ(box.FrameCount(), 4);
    EXPECT_EQ(box.FrameDurationsMs(), (std::vector<int>{50, 50, 50, 50}));
    // A failed load must also drop the picture loaded before it, hence the count of 0 afterwards.
    EXPECT_FALSE(box.Load(kMissingResource));
    EXPECT_EQ(box.FrameCount(), 0);
}

TEST(PictureBoxEx, PlaysBothGifVersionsAndShowsOtherPicturesStill) {
    QFile png(ResourcePath(kCornersPng, kResourcePng));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    GifFile twoFrames = EightByEight();
    twoFrames.frames = {Timed(SolidGifFrame(0, 0, kScreen, kScreen, kRedIndex)),
                        Timed(SolidGifFrame(0, 0, kScreen, kScreen, kBlueIndex))};
    // A copy that differs in its signature alone, so both versions must give the same result.
    GifFile older = twoFrames;
    older.signature = "GIF87a";
    GifFile oneFrame = twoFrames;
    oneFrame.frames.resize(1);
    struct Case {
        const char* name;
        QByteArray bytes;
        int frames;
        bool plays;
        QRgb firstPixel;
    };
    const Case cases[] = {
        {"GIF89a", ToBytes(BuildGif(twoFrames)), 2, true, Opaque(kRed)},
        {"GIF87a", ToBytes(BuildGif(older)), 2, true, Opaque(kRed)},
        {"one frame", ToBytes(BuildGif(oneFrame)), 1, false, Opaque(kRed)},
        {"PNG", png.readAll(), 1, false, LoadResourceImage(kCornersPng, kResourcePng).pixel(0, 0)},
    };
    for (const Case& c : cases) {
        CPictureBoxEx box;
        ASSERT_TRUE(box.LoadFromBytes(c.bytes)) << c.name;
        EXPECT_EQ(box.FrameCount(), c.frames) << c.name;
        // Start is called on still pictures too; with one frame it must leave the box not playing.
        box.Start();
        EXPECT_EQ(box.IsPlaying(), c.plays) << c.name;
        // At its own preferred size the box shows the picture's corner at (0, 0).
        box.resize(box.sizeHint());
        EXPECT_EQ(PixelOf(&box, {0, 0}), c.firstPixel) << c.name;
    }
    CPictureBoxEx box;
    // This one begins like a GIF and the next does not; both must be refused.
    EXPECT_FALSE(box.LoadFromBytes("GIF89a but nothing a decoder could read"));
    EXPECT_FALSE(box.LoadFromBytes("no picture at all"));
}

TEST(PictureBoxEx, RestorePreviousDisposalBringsBackWhatWasUnderAFrame) {
    GifFile gif = EightByEight();
    // Frame 1 puts blue on (2, 2) to (3, 3) and asks for the earlier pixels back. Frame 2 draws
    // elsewhere, so (2, 2) must be red again there; with the disposal ignored it would still be
    // blue.
    gif.frames = {Timed(SolidGifFrame(0, 0, kScreen, kScreen, kRedIndex)),
                  Timed(SolidGifFrame(2, 2, 2, 2, kBlueIndex), GifDisposal::RestorePrevious),
                  Timed(SolidGifFrame(5, 5, 2, 2, kYellowIndex))};
    CPictureBoxEx box;
    ASSERT_TRUE(box.LoadFromBytes(ToBytes(BuildGif(gif))));
    // One widget pixel for one GIF pixel, so the coordinates of the frames serve for the grabs as
    // well.
    box.resize(kScreen, kScreen);
    std::map<int, QImage> shown = PlayOneLoop(box);
    ASSERT_EQ(shown.count(2), 1u);
    EXPECT_EQ(shown[1].pixel(2, 2), Opaque(kBlue));
    EXPECT_EQ(shown[2].pixel(2, 2), Opaque(kRed)) << "the blue square is taken away again";
    EXPECT_EQ(shown[2].pixel(5, 5), Opaque(kYellow));
    EXPECT_EQ(shown[2].pixel(0, 0), Opaque(kRed));
}

// The two frames cover only the corner up to (1, 1) and the square from (4, 4) to (7, 7), and
// neither asks to be removed. The pixel at (5, 5) therefore shows the background in frame 0, blue
// in frame 1, and the background again only if the new round begins with a clearing.
TEST(PictureBoxEx, AtTheEndOfEachLoopTheAreaIsClearedToTheBackgroundColour) {
    struct Case {
        const char* name;
        bool globalTable;
        QRgb background;
    };
    // With a global table the background is its entry 0, yellow; without one there is nothing to
    // look the index up in, and white is expected.
    for (const Case& c :
         {Case{"global table", true, Opaque(kYellow)}, Case{"no global table", false, Opaque(0xFFFFFF)}}) {
        GifFile gif = EightByEight();
        GifFrame corner = Timed(SolidGifFrame(0, 0, 2, 2, kRedIndex));
        corner.transparentIndex = kTransparentIndex;
        GifFrame square = Timed(SolidGifFrame(4, 4, 4, 4, kBlueIndex));
        // The frames bring the same colours in tables of their own, so their indices keep their
        // meaning once the global table is gone.
        if (!c.globalTable) {
            corner.localColors = kColours;
            square.localColors = kColours;
            gif.globalColors.clear();
        }
        gif.frames = {corner, square};
        CPictureBoxEx box;
        ASSERT_TRUE(box.LoadFromBytes(ToBytes(BuildGif(gif)))) << c.name;
        EXPECT_EQ(box.BackgroundColor().rgba(), c.background) << c.name;
        box.resize(kScreen, kScreen);
        std::map<int, QImage> shown = PlayOneLoop(box);
        ASSERT_EQ(shown.count(1), 1u) << c.name;
        EXPECT_EQ(shown[0].pixel(5, 5), c.background) << c.name;
        EXPECT_EQ(shown[1].pixel(5, 5), Opaque(kBlue)) << c.name;
        EXPECT_EQ(shown[-1].pixel(5, 5), c.background) << c.name << ": the square of the last frame is gone";
        EXPECT_EQ(shown[-1].pixel(0, 0), Opaque(kRed)) << c.name;
    }
}

TEST(PictureBoxEx, StopAndDestructionEndThePlaying) {
    CPictureBoxEx box;
    ASSERT_TRUE(box.Load(kDotsGif));
    box.Start();
    // Waits for a frame other than 0, which proves that the box was playing before it is stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.CurrentFrame() != 0; }, kPatienceMs));
    box.Stop();
    EXPECT_FALSE(box.IsPlaying());
    const int stoppedAt = box.CurrentFrame();
    // The frames of this picture last 50 ms each, so a box still playing would have moved on
    // several times in 300 ms.
    QTest::qWait(300);
    EXPECT_EQ(box.CurrentFrame(), stoppedAt);
    box.Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.CurrentFrame() != stoppedAt; }, kPatienceMs));

    auto* playing = new CPictureBoxEx;
    ASSERT_TRUE(playing->Load(kDotsGif));
    playing->Start();
    // QPointer becomes null when its object is destroyed, so it can tell after the delete whether
    // the timer went with the box.
    QPointer<QTimer> timer = playing->findChild<QTimer*>();
    ASSERT_TRUE(timer && timer->isActive());
    delete playing;
    EXPECT_TRUE(timer.isNull());
    QTest::qWait(150); // nothing may fire into the destroyed control
}

} // namespace
} // namespace orvane
