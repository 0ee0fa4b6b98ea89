// NorvikUI's preview window on Qt's offscreen platform, rendering real
// PostScript documents with the Ghostscript library in the real renderer
// program.

#include "controls/control_table.h"
#include "controls/dialog_units.h"
#include "controls/gdipbutton.h"
#include "legacy/dialogs/norvik_preview_dlg.h"
#include "tests/gui/gui_test_support.h"
#include "tests/legacy/preview_renderer_processes.h"
#include "tests/support/temp_dir.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// An upper bound for the polling waits, which return as soon as their condition holds, so a
// generous value costs time only when a rendering hangs. The modal test also uses it as the delay
// of its give-up timer.
constexpr int kRenderingLimitMs = 60000;
// Allowed difference per colour channel, since JPEG compression and scaling shift pure colours a
// little. A wanted 255 may be read as low as 231 and a wanted 0 as high as 24. The page colours
// differ from each other by 255 in at least one channel, so the tolerance cannot confuse two of
// them.
constexpr int kColourTolerance = 24;
// Closing a preview, whatever its document does, and destroying it.
constexpr int kCloseLimitSeconds = 10;
// A renderer process appearing after the window shows.
constexpr int kRendererStartLimitMs = 10000;
// An event posted to the window thread being handled.
constexpr int kEventLimitMs = 5000;
// Time for a renderer to be well inside an endless job.
constexpr int kIntoTheLoopMs = 500;

// A PostScript job that never ends.
constexpr const char* kEndlessJob = "%!PS\n{} loop\n";

// Page colours use just 0 and 255 in each channel, because ColouredPages divides by 255 in whole
// numbers and would turn any value between them into 0.
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kYellow = qRgb(255, 255, 0);

// A PostScript document whose pages are each filled, edge to edge, with one
// colour.
std::string ColouredPages(const std::vector<QRgb>& colours) {
    std::string document = "%!PS-Adobe-3.0\n";
    for (const QRgb colour : colours) {
        // Integer division maps 255 to 1 and 0 to 0, so kYellow becomes "1 1 0 setrgbcolor". The
        // 5000 by 5000 point square is larger than ordinary paper sizes; what lies outside the
        // page is clipped, so the colour reaches every edge.
        document += std::to_string(qRed(colour) / 255) + " " + std::to_string(qGreen(colour) / 255) + " " +
                    std::to_string(qBlue(colour) / 255) + " setrgbcolor 0 0 5000 5000 rectfill showpage\n";
    }
    return document;
}

// `pages` pages of one colour, each shown only `millisecondsEach` after the
// one before, by the wall clock: a slow document that still ends.
std::string SlowPages(int pages, int millisecondsEach) {
    // Wait takes milliseconds from the stack and adds the current realtime to get a deadline. It
    // then loops until the deadline is less than or equal to realtime, pops it and leaves the
    // loop.
    std::string document =
        "%!PS-Adobe-3.0\n/Wait { realtime add { dup realtime le { pop exit } if } loop } def\n";
    for (int page = 0; page < pages; ++page) {
        // The wait stands before showpage, so the first page is delayed too: SlowPages(4, 1000)
        // needs at least four seconds in all, with about one second before each page.
        document += "0 0 1 setrgbcolor 0 0 5000 5000 rectfill " + std::to_string(millisecondsEach) +
                    " Wait showpage\n";
    }
    return document;
}

// The renderer processes this test program started that have not been
// reaped yet (running or zombies).
std::vector<pid_t> RendererProcesses() {
    return test::RenderersOf(getpid());
}

// Runs `action`; when it has not returned within kCloseLimitSeconds, ends the
// whole test program with a message: a window that hangs while closing
// would otherwise hold the run until the runner's time-out.
void ReturnsInTime(const char* what, const std::function<void()>& action) {
    // These locals are shared with the watchdog thread by reference, and `returned` is read and
    // written under `mutex`. They stay valid because the thread is joined before the function
    // ends.
    std::mutex mutex;
    std::condition_variable returnedChanged;
    bool returned = false;
    // The watchdog gets the extra thread and the action stays on the caller's, because Qt widgets
    // may be used only on the window thread.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers two cases: a spurious wake-up goes back to waiting, and an action
        // that finished before this thread got here is seen at once, although its notification has
        // already passed.
        if (!returnedChanged.wait_for(lock, std::chrono::seconds(kCloseLimitSeconds),
                                      [&] { return returned; })) {
            std::fprintf(stderr, "FAILED: %s did not return within %d s\n", what, kCloseLimitSeconds);
            // _Exit runs no destructors and no exit handlers, which could block on the hanging
            // window thread. It need not flush stdio streams either, so the message is flushed by
            // hand first.
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    });
    action();
    {
        // Setting the flag under the lock keeps the change from falling between the watchdog's
        // check of the predicate and its going to sleep, where the notification would be lost.
        const std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    returnedChanged.notify_one();
    // Joining is required: destroying a std::thread that is still joinable ends the program.
    watchdog.join();
}

// Destroys a preview within the close limit.
struct DestroyedInTime {
    // unique_ptr calls its deleter for non-null pointers only, so both reset() and leaving the
    // scope pass a real preview here, and a second reset() does nothing.
    void operator()(NorvikPreviewDlg* preview) const {
        ReturnsInTime("destroying the preview", [preview] { delete preview; });
    }
};
using PreviewWindow = std::unique_ptr<NorvikPreviewDlg, DestroyedInTime>;

// Compares channel by channel and ignores alpha. One channel outside the tolerance is enough to
// fail, however well the other two match.
bool Near(QRgb seen, QRgb wanted) {
    return std::abs(qRed(seen) - qRed(wanted)) <= kColourTolerance &&
           std::abs(qGreen(seen) - qGreen(wanted)) <= kColourTolerance &&
           std::abs(qBlue(seen) - qBlue(wanted)) <= kColourTolerance;
}

// The names of the "*.jpg" files in a folder, sorted.
std::vector<std::string> JpegNames(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code the iterator does not throw for a folder that cannot be opened but equals
    // the end iterator. A missing preview folder therefore gives an empty list, the same as a
    // folder without images.
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing)) {
        if (entry.path().extension() == ".jpg") {
            names.push_back(entry.path().filename().string());
        }
    }
    // Directory order is unspecified, so the names are sorted to be comparable with fixed lists.
    // The zero-padded page numbers make name order equal to page order within one document.
    std::sort(names.begin(), names.end());
    return names;
}

// qWaitFor handles events between its checks, so the preview's own work on this thread goes on
// during the wait. Success means only that rendering has stopped: a failed rendering ends too, so
// callers check the label, the images or RenderingFailed() afterwards.
testing::AssertionResult RenderingEnds(const NorvikPreviewDlg& preview) {
    if (QTest::qWaitFor([&] { return !preview.IsRendering(); }, kRenderingLimitMs)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "the rendering did not end within " << kRenderingLimitMs / 1000 << " s";
}

// The label carries progress and outcome alike: "Rendering page 1..." while working, then "Page 1
// of 3" or a message that the document could not be shown in full.
QString LabelText(const NorvikPreviewDlg& preview) {
    return FindControl<QLabel>(&preview, NorvikPreviewDlg::kPageLabel)->text();
}

QScrollBar* ScrollBarOf(const NorvikPreviewDlg& preview) {
    return FindControl<QScrollBar>(&preview, NorvikPreviewDlg::kScrollBar);
}

// The press and release are delivered before mouseClick returns, so the callers check the page,
// the label and the scroll bar straight after it without waiting.
void Click(const NorvikPreviewDlg& preview, int button) {
    QTest::mouseClick(FindControlWidget(&preview, button), Qt::LeftButton);
}

// Sends the key where a real one would go, to the child with the focus, or to the window itself
// when no child has it. A key the child ignores travels up to its parent, which is how Escape can
// reach the dialog from a button.
void PressKey(NorvikPreviewDlg& preview, Qt::Key key) {
    QWidget* focused = preview.focusWidget();
    QTest::keyClick(focused ? focused : &preview, key);
}

// Every picture pixel near the edges and in the middle shows the colour.
testing::AssertionResult PictureShows(const NorvikPreviewDlg& preview, QRgb colour) {
    QWidget* picture = FindControlWidget(&preview, NorvikPreviewDlg::kPicture);
    const QImage shown = test::Grab(picture);
    // The last valid pixel indices, one less than the size: a grab 488 by 544 pixels large has
    // right 487 and bottom 543, and its middle point is (243, 271).
    const int right = shown.width() - 1;
    const int bottom = shown.height() - 1;
    // Four corners, the centre and the middles of the left and right edges. A page image that is
    // not stretched over the whole area leaves at least one corner in another colour.
    const QPoint points[] = {
        {0, 0},          {right, 0},         {0, bottom}, {right, bottom}, {right / 2, bottom / 2},
        {0, bottom / 2}, {right, bottom / 2}};
    for (const QPoint point : points) {
        // The first point that differs ends the check. The coordinates are written before std::hex
        // takes effect, so they stay decimal while both colours appear in hexadecimal.
        if (!Near(shown.pixel(point), colour)) {
            return testing::AssertionFailure() << "pixel (" << point.x() << ", " << point.y() << ") is "
                                               << std::hex << shown.pixel(point) << ", not " << colour;
        }
    }
    return testing::AssertionSuccess();
}

// Which of the page buttons' pictures (143 to 148) a button's drawing is
// closest to, over the picture's opaque pixels.
int NearestPageButtonPicture(const QImage& shown) {
    constexpr int kFirstPicture = 143;
    constexpr int kLastPicture = 148;
    // 0 means that no picture has been compared yet. It cannot clash with a real result, because
    // the ids start at 143.
    int nearest = 0;
    double nearestDistance = 0;
    for (int id = kFirstPicture; id <= kLastPicture; ++id) {
        // Each picture is stretched to the size of the grab, so that the same x and y address
        // matching pixels in both images.
        const QImage picture = test::LoadResourceImage(id, "PNG").scaled(shown.size(), Qt::IgnoreAspectRatio,
                                                                         Qt::SmoothTransformation);
        double distance = 0;
        int counted = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb wanted = picture.pixel(x, y);
                // Partly transparent pixels are skipped: on screen they are blended with whatever
                // lies behind the button, so their colour cannot be predicted from the picture.
                if (qAlpha(wanted) == 255) {
                    const QRgb seen = shown.pixel(x, y);
                    distance += std::abs(qRed(seen) - qRed(wanted)) +
                                std::abs(qGreen(seen) - qGreen(wanted)) +
                                std::abs(qBlue(seen) - qBlue(wanted));
                    ++counted;
                }
            }
        }
        // The mean per counted pixel lets pictures with opaque areas of different sizes compete
        // fairly. A mean cannot exceed 765, three channels of 255, so the 1e9 given to a picture
        // without opaque pixels loses against any real distance.
        distance = counted > 0 ? distance / counted : 1e9;
        // The first picture is taken whatever its distance. After that a picture must be strictly
        // closer, so the lower id wins a tie.
        if (nearest == 0 || distance < nearestDistance) {
            nearest = id;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// GoogleTest builds a new fixture for each test, so no test sees another's files. temp_ must stay
// the first member: the others are initialised from it in order of declaration, and are destroyed
// before it.
class PreviewDialog : public testing::Test {
public:
    test::TempDir temp_;
    // The user's own folders stay out of reach: the default documents
    // folder lies below this home.
    test::ScopedEnv home_{"HOME", temp_ / "home"};
    // Set as well as HOME, because by the XDG convention a value inherited from the surrounding
    // environment would take precedence over the .config folder below HOME.
    test::ScopedEnv config_{"XDG_CONFIG_HOME", temp_ / "home/.config"};
    // A documents folder whose path needs care wherever it travels.
    std::string documents_ = temp_ / "My \"Docs\" 100% ø";
    // Where a preview given documents_ keeps its page images. The final slash is part of what
    // PreviewFolder() is expected to return, and lets tests append a file name directly.
    std::string folder_ = documents_ + "/NorvikPreview/";

    std::string WriteDocument(const std::string& name, const std::string& bytes) {
        const std::string path = temp_ / name;
        test::WriteFileBytes(path, bytes);
        return path;
    }

    // Sets the folder and the document before show(), since the tests expect a shown preview to be
    // rendering already. It does not wait, so a test that needs the pages calls RenderingEnds
    // next. The returned owner destroys the window through the watchdog, also when an ASSERT
    // leaves the test early.
    PreviewWindow Open(const std::string& document) {
        PreviewWindow preview(new NorvikPreviewDlg);
        preview->SetDocumentsFolder(documents_);
        preview->SetDocumentPath(document);
        preview->show();
        return preview;
    }
};

TEST(DialogUnits, RoundLikeTheTemplate) {
    struct UnitCase {
        int value;
        int numerator;
        int denominator;
        int result;
    };
    // Halves round away from zero and other fractions to the nearest whole number: 1*6/4 is 1.5
    // and gives 2, -1.5 gives -2, 2*13/8 is 3.25 and gives 3, and 7*13/8 is 11.375 and gives 11.
    const UnitCase cases[] = {{1, 6, 4, 2}, {2, 13, 8, 3}, {7, 13, 8, 11}, {-1, 6, 4, -2}, {0, 13, 8, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MulDiv(c.value, c.numerator, c.denominator), c.result) << c.value;
    }
    // 347*6/4 is 520.5 and rounds to 521; 366*13/8 is 594.75 and rounds to 595. These are the
    // width and height the layout test expects of the window.
    EXPECT_EQ(HorizontalDialogUnitsToPixels(347), 521);
    EXPECT_EQ(VerticalDialogUnitsToPixels(366), 595);
}

// The window is constructed but not shown, so the geometry and the label text are those the
// constructor sets, before any rendering has touched them.
TEST_F(PreviewDialog, LayoutFollowsTheTemplate) {
    NorvikPreviewDlg preview;
    EXPECT_EQ(preview.windowTitle(), "Norvik - Preview");
    EXPECT_EQ(preview.size(), QSize(521, 595));
    EXPECT_EQ(preview.font().pointSize(), 8);
    struct Placed {
        int id;
        QRect geometry;
    };
    // Pixel rectangles relative to the window, as x, y, width and height.
    const Placed controls[] = {
        {NorvikPreviewDlg::kPicture, {11, 11, 488, 544}},
        {NorvikPreviewDlg::kScrollBar, {500, 10, 17, 546}},
        {NorvikPreviewDlg::kPageLabel, {188, 569, 143, 16}},
        {NorvikPreviewDlg::kPrevious, {122, 559, 65, 33}},
        {NorvikPreviewDlg::kNext, {335, 559, 65, 33}},
    };
    for (const auto& control : controls) {
        QWidget* widget = FindControlWidget(&preview, control.id);
        // An ASSERT, because the next line reads the geometry through this pointer.
        ASSERT_NE(widget, nullptr) << control.id;
        EXPECT_EQ(widget->geometry(), control.geometry) << control.id;
    }
    EXPECT_EQ(ScrollBarOf(preview)->orientation(), Qt::Vertical);
    EXPECT_EQ(LabelText(preview), "Static");
    EXPECT_TRUE(FindControl<QLabel>(&preview, NorvikPreviewDlg::kPageLabel)->alignment() & Qt::AlignHCenter);
}

TEST_F(PreviewDialog, TheDefaultIsTheUsersDocumentsFolder) {
    // The fixture points XDG_CONFIG_HOME here, so this file decides the documents folder. $HOME is
    // written literally into it and has to be resolved to the fixture's home by whoever reads it.
    fs::create_directories(temp_ / "home/.config");
    test::WriteFileBytes(temp_ / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mine 100% ø\"\n");
    EXPECT_EQ(NorvikPreviewDlg::DefaultDocumentsFolder(), temp_ / "home/Mine 100% ø");
    // SetDocumentsFolder is not called in this test, so the preview has to find the folder by
    // itself. Only the configuration folder was created above, so the documents folder does not
    // exist yet either.
    NorvikPreviewDlg preview;
    preview.SetDocumentPath(WriteDocument("mine.ps", ColouredPages({kGreen})));
    preview.show();
    ASSERT_TRUE(RenderingEnds(preview));
    EXPECT_EQ(preview.PreviewFolder(), temp_ / "home/Mine 100% ø/NorvikPreview/");
    EXPECT_EQ(LabelText(preview), "Page 1 of 1");
}

TEST_F(PreviewDialog, PageButtonsShowTheirPictures) {
    NorvikPreviewDlg preview;
    preview.SetDocumentsFolder(documents_);
    // No document is set, as the button pictures do not depend on one. The window has to be on
    // screen before its buttons are grabbed.
    ASSERT_TRUE(test::ShowAndWait(&preview));
    ASSERT_TRUE(RenderingEnds(preview));
    const std::pair<int, int> buttons[] = {{NorvikPreviewDlg::kPrevious, 147},
                                           {NorvikPreviewDlg::kNext, 144}};
    for (const auto& [id, standard] : buttons) {
        auto* button = FindControl<CGdipButton>(&preview, id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(button->HasHoverImage()) << id;
        EXPECT_TRUE(button->HasPressedImage()) << id;
        // Asks for the closest of the six pictures rather than for equal pixels, because smooth
        // scaling and blended edges change individual values. Showing a neighbouring picture by
        // mistake still gives a different id.
        EXPECT_EQ(NearestPageButtonPicture(test::Grab(button)), standard) << id;
    }
}

TEST_F(PreviewDialog, ThreePagesThroughThePageButtons) {
    // A quote, space, percent sign or non-ASCII letter that was lost or interpreted on its way to
    // the renderer would change the image names expected below.
    const std::string document = WriteDocument("job \"1\" 100% ø.ps", ColouredPages({kRed, kGreen, kBlue}));
    auto preview = Open(document);
    EXPECT_TRUE(preview->IsRendering()) << "the window shows before the pages are rendered";
    EXPECT_EQ(LabelText(*preview), "Rendering page 1...");
    ASSERT_TRUE(RenderingEnds(*preview));

    EXPECT_TRUE(RendererProcesses().empty()) << "the renderer ended and was reaped";
    EXPECT_FALSE(preview->RenderingFailed());
    EXPECT_EQ(preview->PreviewFolder(), folder_);
    // Each image is named after the document without its extension, followed by the page number
    // from 1 in three digits.
    EXPECT_EQ(preview->PageImages(), (std::vector<std::string>{folder_ + "job \"1\" 100% ø001.jpg",
                                                               folder_ + "job \"1\" 100% ø002.jpg",
                                                               folder_ + "job \"1\" 100% ø003.jpg"}));
    EXPECT_EQ(LabelText(*preview), "Page 1 of 3");
    // The bar runs from 1 to the number of pages, so its value is the page number itself, with no
    // offset.
    EXPECT_EQ(ScrollBarOf(*preview)->minimum(), 1);
    EXPECT_EQ(ScrollBarOf(*preview)->maximum(), 3);
    EXPECT_EQ(ScrollBarOf(*preview)->value(), 1);
    EXPECT_TRUE(PictureShows(*preview, kRed)) << "page 1 stretched over the whole picture area";

    struct Step {
        int button;
        int page;
        QRgb colour;
    };
    // The steps build on each other, each starting from the page the previous one left. The third
    // and the last press a button at the end of the document, where the page must stay at 3 and at
    // 1.
    const Step steps[] = {
        {NorvikPreviewDlg::kNext, 2, kGreen},   {NorvikPreviewDlg::kNext, 3, kBlue},
        {NorvikPreviewDlg::kNext, 3, kBlue},    {NorvikPreviewDlg::kPrevious, 2, kGreen},
        {NorvikPreviewDlg::kPrevious, 1, kRed}, {NorvikPreviewDlg::kPrevious, 1, kRed},
    };
    for (const auto& step : steps) {
        Click(*preview, step.button);
        const std::string page = std::to_string(step.page);
        EXPECT_EQ(preview->CurrentPage(), step.page);
        EXPECT_EQ(LabelText(*preview).toStdString(), "Page " + page + " of 3");
        EXPECT_EQ(ScrollBarOf(*preview)->value(), step.page);
        EXPECT_TRUE(PictureShows(*preview, step.colour)) << "page " << page;
    }
}

TEST_F(PreviewDialog, ScrollBarEvents) {
    auto preview = Open(WriteDocument("scroll.ps", ColouredPages({kRed, kGreen, kBlue})));
    ASSERT_TRUE(RenderingEnds(*preview));
    QScrollBar* bar = ScrollBarOf(*preview);
    // This helper and the two after it return a function taking the scroll bar, so that stepping,
    // keys and dragging can share one column of the table.
    const auto action = [](QAbstractSlider::SliderAction what) {
        return [what](QScrollBar* scrollBar) { scrollBar->triggerAction(what); };
    };
    const auto key = [](Qt::Key pressed) {
        return [pressed](QScrollBar* scrollBar) { QTest::keyClick(scrollBar, pressed); };
    };
    const auto dragThumbTo = [](int position) {
        return [position](QScrollBar* scrollBar) {
            // While the slider counts as held down, a new position is treated as a drag; letting
            // go then finishes it, as when the user releases the mouse button.
            scrollBar->setSliderDown(true);
            scrollBar->setSliderPosition(position);
            scrollBar->setSliderDown(false);
        };
    };
    // The page and the bar position are expected separately because they can part: jumping to the
    // maximum from page 1 leaves page 1 on show while the bar stands at 3.
    struct ScrollCase {
        const char* what;
        int startPage;
        std::function<void(QScrollBar*)> act;
        int page;
        int position;
    };
    const ScrollCase cases[] = {
        {"line down", 1, action(QAbstractSlider::SliderSingleStepAdd), 2, 2},
        {"line down on the last page", 3, action(QAbstractSlider::SliderSingleStepAdd), 3, 3},
        {"line up", 3, action(QAbstractSlider::SliderSingleStepSub), 2, 2},
        {"line up on the first page", 1, action(QAbstractSlider::SliderSingleStepSub), 1, 1},
        {"page down, no page size", 1, action(QAbstractSlider::SliderPageStepAdd), 1, 1},
        {"page up, no page size", 3, action(QAbstractSlider::SliderPageStepSub), 3, 3},
        {"bottom moves the bar only", 1, action(QAbstractSlider::SliderToMaximum), 1, 3},
        {"top moves the bar only", 3, action(QAbstractSlider::SliderToMinimum), 3, 1},
        {"thumb dragged to 2", 1, dragThumbTo(2), 2, 2},
        {"thumb dragged to 3", 2, dragThumbTo(3), 3, 3},
        {"down arrow key", 1, key(Qt::Key_Down), 2, 2},
        {"up arrow key", 2, key(Qt::Key_Up), 1, 1},
        {"End key", 2, key(Qt::Key_End), 2, 3},
    };
    for (const auto& c : cases) {
        // The cases share one preview, so each first walks to its start page with the buttons. The
        // loops go by CurrentPage() and not by the bar, which may disagree after the case before:
        // "bottom moves the bar only" ends on page 1 with the bar at 3.
        for (int page = preview->CurrentPage(); page > c.startPage; --page) {
            Click(*preview, NorvikPreviewDlg::kPrevious);
        }
        for (int page = preview->CurrentPage(); page < c.startPage; ++page) {
            Click(*preview, NorvikPreviewDlg::kNext);
        }
        // From a wrong start page the results below would mean nothing, so the test stops here.
        ASSERT_EQ(preview->CurrentPage(), c.startPage) << c.what;
        c.act(bar);
        EXPECT_EQ(preview->CurrentPage(), c.page) << c.what;
        EXPECT_EQ(LabelText(*preview).toStdString(), "Page " + std::to_string(c.page) + " of 3") << c.what;
        EXPECT_EQ(bar->value(), c.position) << c.what;
    }
    // The thumb at 2 shows page 2's picture.
    dragThumbTo(1)(bar);
    // The End key case left page 2 on show. Without the drag to 1 first, the picture would be
    // green already and would say nothing about this drag.
    dragThumbTo(2)(bar);
    EXPECT_TRUE(PictureShows(*preview, kGreen));
}

TEST_F(PreviewDialog, EnterKeepsItOpenEscapeClosesIt) {
    auto preview = Open(WriteDocument("keys.ps", ColouredPages({kRed, kGreen})));
    ASSERT_TRUE(RenderingEnds(*preview));
    // From page 2, an Enter that pressed the Previous button would show up as page 1.
    Click(*preview, NorvikPreviewDlg::kNext);
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        PressKey(*preview, enter);
        EXPECT_TRUE(preview->isVisible()) << enter;
        EXPECT_EQ(preview->CurrentPage(), 2) << "Enter presses no page button";
    }
    PressKey(*preview, Qt::Key_Escape);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(preview->result(), QDialog::Rejected);
}

TEST_F(PreviewDialog, SwitchingToAnotherApplicationClosesItAsAccepted) {
    auto preview = Open(WriteDocument("switch.ps", ColouredPages({kRed})));
    ASSERT_TRUE(RenderingEnds(*preview));
    // What the platform says when the user activates another program.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    // No events are handled between the signal and this check, so the window has to close while
    // the signal is being delivered.
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(preview->result(), QDialog::Accepted);
}

// As the send window runs it: constructed, given the document, run modally,
// destroyed.
TEST_F(PreviewDialog, RunsModallyAndLeavesNoImages) {
    const std::string document = WriteDocument("modal job.ps", ColouredPages({kRed, kGreen, kBlue}));
    test::WriteFileBytes(documents_ + "/NorvikPreview/left over001.jpg", "an earlier preview's page");
    // Filled in by the handler while exec() runs and checked after the window is gone. The
    // starting values fail those checks if the handler is never called.
    QString shownWhenRendered;
    bool openAfterEnter = false;
    int result = -1;
    {
        // Lives in a block of its own, so that the images can be checked both after exec() has
        // returned and after the destructor has run.
        NorvikPreviewDlg preview;
        preview.SetDocumentsFolder(documents_);
        preview.SetDocumentPath(document);
        // Connected before exec(), since that call shows the window and does not return until it
        // closes. The Escape at the end of the handler is what ends exec() in the normal case.
        QObject::connect(&preview, &NorvikPreviewDlg::renderingFinished, &preview, [&] {
            shownWhenRendered = LabelText(preview);
            PressKey(preview, Qt::Key_Return);
            openAfterEnter = preview.isVisible();
            PressKey(preview, Qt::Key_Escape);
        });
        // Differs from QDialog::Rejected (0) and QDialog::Accepted (1), so the result tells a
        // time-out from an ordinary close.
        constexpr int kGaveUp = 42;
        // With the preview as its context object the timer is dropped when the preview is
        // destroyed, and cannot call into a window that no longer exists.
        QTimer::singleShot(kRenderingLimitMs, &preview, [&] { preview.done(kGaveUp); });
        result = preview.exec();
        ASSERT_NE(result, kGaveUp) << "the rendering did not end within " << kRenderingLimitMs / 1000 << " s";
        // Closing a finished preview keeps its page images; they go with the destructor at the end
        // of this block.
        EXPECT_EQ(JpegNames(folder_),
                  (std::vector<std::string>{"modal job001.jpg", "modal job002.jpg", "modal job003.jpg"}))
            << "the earlier preview's page went when this one opened";
    }
    EXPECT_EQ(shownWhenRendered, "Page 1 of 3");
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(JpegNames(folder_).empty()) << "destruction deletes the page images";
    EXPECT_TRUE(fs::is_directory(folder_));
}

TEST_F(PreviewDialog, ASecondPreviewClearsTheFirstOnesImages) {
    auto first = Open(WriteDocument("first.ps", ColouredPages({kRed, kGreen, kBlue})));
    ASSERT_TRUE(RenderingEnds(*first));
    ASSERT_EQ(JpegNames(folder_), (std::vector<std::string>{"first001.jpg", "first002.jpg", "first003.jpg"}));
    // The first preview is still alive and uses the same folder. Opening the second removes the
    // first one's three images, so just the second document's pages remain.
    auto second = Open(WriteDocument("second.ps", ColouredPages({kYellow, kBlue})));
    ASSERT_TRUE(RenderingEnds(*second));
    EXPECT_EQ(JpegNames(folder_), (std::vector<std::string>{"second001.jpg", "second002.jpg"}));
    EXPECT_EQ(second->PageImages(),
              (std::vector<std::string>{folder_ + "second001.jpg", folder_ + "second002.jpg"}));
    EXPECT_EQ(LabelText(*second), "Page 1 of 2");
    EXPECT_TRUE(PictureShows(*second, kYellow));
    // The first preview is destroyed after this, at the end of the test, when its image files are
    // long gone; its destructor has to cope with that.
    second.reset();
    EXPECT_TRUE(JpegNames(folder_).empty());
}

TEST_F(PreviewDialog, ClosingWhileRenderingLeavesNoImages) {
    // Enough pages that the rendering is still running after its first
    // page images are written (about 4 ms a page here).
    constexpr int kManyPages = 600;
    // At about 4 ms a page, 600 pages take around 2.4 seconds, which leaves time to close the
    // window after the first image has appeared.
    const std::string document =
        WriteDocument("long job.ps", ColouredPages(std::vector<QRgb>(kManyPages, kBlue)));
    // Destroying at once leaves no time for events after the close. The second round lets them run
    // first, so that anything still queued from the rendering reaches a closed window that still
    // exists.
    for (const bool destroyAtOnce : {true, false}) {
        SCOPED_TRACE(destroyAtOnce ? "destroyed at once" : "destroyed after a while");
        auto preview = Open(document);
        // Closed only once images exist, so that there is something to delete.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !JpegNames(folder_).empty() || !preview->IsRendering(); },
                                    kRenderingLimitMs))
            << "no page image was written within " << kRenderingLimitMs / 1000 << " s";
        // The wait above also ends when the rendering does, so a machine that finishes too early
        // is reported here at once.
        ASSERT_TRUE(preview->IsRendering())
            << "all " << kManyPages << " pages were rendered before the window "
            << "could be closed; the case needs a longer document";
        ASSERT_FALSE(JpegNames(folder_).empty());
        ASSERT_FALSE(RendererProcesses().empty());
        // The next check follows without handling events, so reject() itself must end the renderer
        // and reap it; a zombie would still be listed.
        preview->reject();
        EXPECT_TRUE(RendererProcesses().empty()) << "closing ends the renderer and reaps it";
        if (!destroyAtOnce) {
            QTest::qWait(50);
        }
        preview.reset();
        EXPECT_TRUE(JpegNames(folder_).empty());
    }
}

TEST_F(PreviewDialog, DocumentsWithoutPagesShowNothing) {
    struct NoPagesCase {
        const char* what;
        // Functions rather than ready strings, because making the path also creates the file or
        // folder, which should happen when the case runs. They capture nothing and get the fixture
        // as an argument.
        std::function<std::string(PreviewDialog&)> document;
        std::function<std::string(PreviewDialog&)> documentsFolder;
    };
    const auto documents = [](PreviewDialog& test) { return test.documents_; };
    const auto ordinaryDocument = [](PreviewDialog& test) {
        return test.WriteDocument("fine.ps", ColouredPages({kRed}));
    };
    // The first three cases have a good folder and an unusable document; the last two have a good
    // document and an unusable folder. An ordinary file stands where a folder is needed, and /proc
    // accepts no new folders, so both fail even for a privileged user.
    const NoPagesCase cases[] = {
        {"garbage bytes",
         [](PreviewDialog& test) {
             return test.WriteDocument("garbage.ps", std::string("\x01\x02 }{ \xff%%", 9));
         },
         documents},
        {"a missing file", [](PreviewDialog& test) { return test.temp_ / "missing.ps"; }, documents},
        {"a folder",
         [](PreviewDialog& test) {
             fs::create_directory(test.temp_ / "folder.ps");
             return test.temp_ / "folder.ps";
         },
         documents},
        {"a preview folder that cannot be made", ordinaryDocument,
         [](PreviewDialog& test) { return test.WriteDocument("not a folder", "x"); }},
        {"no documents folder at all", ordinaryDocument,
         [](PreviewDialog&) { return std::string("/proc/nothing here"); }},
    };
    for (const auto& c : cases) {
        NorvikPreviewDlg preview;
        preview.SetDocumentsFolder(c.documentsFolder(*this));
        preview.SetDocumentPath(c.document(*this));
        preview.show();
        ASSERT_TRUE(RenderingEnds(preview)) << c.what;
        // These cases end with a page count of 0, not with the "could not be shown" text expected
        // for a renderer that is killed or runs out of time.
        EXPECT_EQ(LabelText(preview), "Page 1 of 0") << c.what;
        EXPECT_TRUE(preview.PageImages().empty()) << c.what;
        // With no pages, moving forward must not reach page 2 and moving back must not reach page
        // 0.
        Click(preview, NorvikPreviewDlg::kNext);
        ScrollBarOf(preview)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        Click(preview, NorvikPreviewDlg::kPrevious);
        EXPECT_EQ(LabelText(preview), "Page 1 of 0") << c.what;
        EXPECT_EQ(preview.CurrentPage(), 1) << c.what;
        const QImage picture = test::Grab(FindControlWidget(&preview, NorvikPreviewDlg::kPicture));
        EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 0)) << c.what << ": the empty black frame";
        EXPECT_FALSE(PictureShows(preview, kRed)) << c.what;
        EXPECT_TRUE(JpegNames(folder_).empty()) << c.what;
    }
}

// Each preview renders in a renderer of its own: both end with their pages.
TEST_F(PreviewDialog, TwoPreviewsRenderingAtOnce) {
    auto first = Open(WriteDocument("a.ps", ColouredPages({kRed, kGreen, kBlue})));
    // Not made with Open, which would give both previews the same folder: the second would then
    // delete the first one's images, as in ASecondPreviewClearsTheFirstOnesImages.
    PreviewWindow second(new NorvikPreviewDlg);
    second->SetDocumentsFolder(temp_ / "other documents");
    second->SetDocumentPath(WriteDocument("b.ps", ColouredPages({kYellow, kGreen})));
    second->show();
    EXPECT_TRUE(first->IsRendering());
    EXPECT_TRUE(second->IsRendering());
    // Both windows live on this thread, so waiting for the first also handles the second one's
    // events, and the second may have ended before its own wait begins.
    ASSERT_TRUE(RenderingEnds(*first));
    ASSERT_TRUE(RenderingEnds(*second));
    EXPECT_EQ(LabelText(*first), "Page 1 of 3");
    EXPECT_EQ(LabelText(*second), "Page 1 of 2");
    EXPECT_TRUE(PictureShows(*first, kRed));
    EXPECT_TRUE(PictureShows(*second, kYellow));
    EXPECT_EQ(JpegNames(temp_ / "other documents/NorvikPreview"),
              (std::vector<std::string>{"b001.jpg", "b002.jpg"}));
}

// A job that never ends: closing its preview returns at once, ends the
// renderer, and the window thread goes on handling events.
TEST_F(PreviewDialog, ClosingAnEndlessJobReturnsAtOnce) {
    auto preview = Open(WriteDocument("endless \"job\" 100% ø.ps", kEndlessJob));
    // The renderer may start some time after show() has returned, so its process is waited for;
    // otherwise the close below might come before there is anything to end.
    EXPECT_TRUE(QTest::qWaitFor([] { return !RendererProcesses().empty(); }, kRendererStartLimitMs))
        << "no renderer process ran within " << kRendererStartLimitMs / 1000 << " s";
    QTest::qWait(kIntoTheLoopMs);
    EXPECT_TRUE(preview->IsRendering());
    EXPECT_EQ(LabelText(*preview), "Rendering page 1...");
    // Closing and destroying share one limit of 10 seconds. The process check stands between them,
    // so the renderer must be gone when Escape has been handled, not just after the destructor.
    ReturnsInTime("closing the preview with Escape, then destroying it", [&] {
        PressKey(*preview, Qt::Key_Escape);
        EXPECT_FALSE(preview->isVisible());
        EXPECT_TRUE(RendererProcesses().empty()) << "the renderer outlived the closed preview";
        preview.reset();
    });
    EXPECT_TRUE(JpegNames(folder_).empty());
    bool handled = false;
    // A timer of zero milliseconds fires when the event loop next runs, so the flag turns true
    // only if this thread still handles events.
    QTimer::singleShot(0, [&] { handled = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return handled; }, kEventLimitMs))
        << "an event posted after the close was not handled within " << kEventLimitMs / 1000 << " s";
}

// The page time limit (ORVANE_PREVIEW_PAGE_SECONDS) gives up a document that
// stops making pages, and says so; a slow document that goes on making
// pages is never cut, however long it takes in all. A renderer that dies is
// said the same way.
TEST_F(PreviewDialog, RenderingsThatStopMakingPagesAreGivenUp) {
    // Lets the loop call `meanwhile` for every case without testing for an empty function.
    const auto nothing = [] {};
    const auto killRenderer = [] {
        // An ASSERT in a lambda leaves just the lambda; the test goes on with its checks, and the
        // failure stays recorded.
        ASSERT_TRUE(QTest::qWaitFor([] { return !RendererProcesses().empty(); }, kRendererStartLimitMs))
            << "no renderer process ran within " << kRendererStartLimitMs / 1000 << " s";
        for (const pid_t renderer : RendererProcesses()) {
            // SIGKILL cannot be caught, so the renderer gets no chance to report anything and the
            // preview has to notice its end from outside.
            kill(renderer, SIGKILL);
        }
    };
    struct GiveUpCase {
        const char* what;
        std::string document;
        const char* pageSeconds;
        std::function<void()> meanwhile;
        const char* label;
        std::size_t pages;
        bool failed;
    };
    // The limit counts from page to page: four pages one second apart take about 4 seconds, over
    // the limit of 3, yet no single gap comes near it. In the last case the limit is 600 seconds,
    // far beyond the 60 seconds RenderingEnds waits, so only the renderer's death can end the
    // rendering in time.
    const GiveUpCase cases[] = {
        {"an endless job", kEndlessJob, "2", nothing, "The document could not be shown.", 0, true},
        {"two pages, then endless", ColouredPages({kRed, kGreen}) + "{} loop\n", "2", nothing,
         "Only pages 1 to 2 of the document could be shown.", 2, true},
        {"four pages a second apart, more than the limit in all", SlowPages(4, 1000), "3", nothing,
         "Page 1 of 4", 4, false},
        {"the renderer killed", kEndlessJob, "600", killRenderer, "The document could not be shown.", 0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the preview opens, so that it is in place when rendering starts, and limited
        // to this case. The preview is declared after it and is therefore destroyed first.
        test::ScopedEnv limit("ORVANE_PREVIEW_PAGE_SECONDS", c.pageSeconds);
        auto preview = Open(WriteDocument("given up 100% ø.ps", c.document));
        c.meanwhile();
        EXPECT_TRUE(RenderingEnds(*preview));
        EXPECT_EQ(LabelText(*preview).toStdString(), c.label);
        // Pages finished before the rendering was given up are kept: the document with two pages
        // and then an endless loop still counts 2, although RenderingFailed() is true.
        EXPECT_EQ(preview->PageImages().size(), c.pages);
        EXPECT_EQ(preview->RenderingFailed(), c.failed);
        EXPECT_TRUE(RendererProcesses().empty()) << "the renderer was killed and reaped";
        QAccessibleInterface* status = QAccessible::queryAccessibleInterface(
            FindControlWidget(preview.get(), NorvikPreviewDlg::kPageLabel));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(QAccessible::Name).toStdString(), c.label) << "a screen reader says it too";
    }
}

TEST_F(PreviewDialog, ScreenReadersNameEveryControl) {
    auto preview = Open(WriteDocument("named.ps", ColouredPages({kRed, kGreen})));
    ASSERT_TRUE(RenderingEnds(*preview));
    // The label's accessible name is its current text, while the other four controls have fixed
    // names that do not depend on the page.
    const std::pair<int, const char*> names[] = {
        {NorvikPreviewDlg::kPicture, "Page image"},    {NorvikPreviewDlg::kScrollBar, "Page position"},
        {NorvikPreviewDlg::kPageLabel, "Page 1 of 2"}, {NorvikPreviewDlg::kPrevious, "Previous page"},
        {NorvikPreviewDlg::kNext, "Next page"},
    };
    for (const auto& [id, name] : names) {
        QAccessibleInterface* control =
            QAccessible::queryAccessibleInterface(FindControlWidget(preview.get(), id));
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(control->text(QAccessible::Name).toStdString(), name) << id;
    }
    // No control of the window goes unnamed, one added later included.
    for (QWidget* child : preview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Direct children alone are looked at, so parts nested inside a control need no name of
        // their own. The object name in the messages tells which child failed.
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(child);
        ASSERT_NE(control, nullptr) << child->objectName().toStdString();
        EXPECT_FALSE(control->text(QAccessible::Name).isEmpty()) << child->objectName().toStdString();
    }
    // Turning the page checks that the label's accessible name follows its text and does not stay
    // at the first page's.
    Click(*preview, NorvikPreviewDlg::kNext);
    QAccessibleInterface* status =
        QAccessible::queryAccessibleInterface(FindControlWidget(preview.get(), NorvikPreviewDlg::kPageLabel));
    EXPECT_EQ(status->text(QAccessible::Name).toStdString(), "Page 2 of 2");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(preview.get())->text(QAccessible::Name).toStdString(),
              "Norvik - Preview");
}

} // namespace
} // namespace orvane
