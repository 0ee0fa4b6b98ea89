// The link control on Qt's offscreen platform, opening its target through a
// stand-in xdg-open put first on PATH.

#include "legacy/dialogs/hyperlink.h"
#include "legacy/hyperlink_open.h"
#include "platform/message_service.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

namespace orvane {
namespace {

// An xdg-open that records its arguments (one per line) and its process id,
// waits (when told to) until the test releases it, like a browser that runs
// in the foreground, and exits with `status`, first on PATH for the guard's
// lifetime. It never waits longer than a minute, so that a failed test
// leaves nothing behind.
class StandInOpener {
public:
    // By the time this body runs the members are built, so PATH already leads to the folder and
    // just the script itself is still to be written. Its exit status stands for xdg-open's result,
    // and with waitsForRelease its end waits for Release().
    explicit StandInOpener(int status, bool waitsForRelease = false) {
        const std::string script = folder_ / "xdg-open";
        // The loop makes 1200 turns of 0.05 s, which gives the 60 s bound. It polls for the
        // existence of the release file, so the content of that file does not matter.
        const std::string wait = "i=0\nwhile [ ! -e \"" + releaseFile() +
                                 "\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
        // The process id goes out first, then the arguments, then the optional wait. A test that
        // sees the id may therefore still find the arguments missing, and should read them after
        // the opener has ended. $$ is the shell itself, the process that exits with the status, so
        // Reaped() can be asked about it.
        test::WriteFileBytes(script, "#!/bin/sh\nprintf '%s' $$ > \"" + pidFile() +
                                         "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                         record() + "\"\n" + (waitsForRelease ? wait : std::string()) +
                                         "exit " + std::to_string(status) + "\n");
        // Without the execute bit a search of PATH would pass this file over and could go on to
        // the system's own xdg-open.
        chmod(script.c_str(), 0700);
    }
    std::string record() const { return folder_ / "arguments"; }
    std::string pidFile() const { return folder_ / "pid"; }
    std::string releaseFile() const { return folder_ / "release"; }
    void Release() const { test::WriteFileBytes(releaseFile(), ""); }
    // The opener's process id once it has written it; 0 before.
    pid_t Pid() const {
        // The shell's redirection creates the file before the number is in it. An empty file gives
        // 0 through atoi, the same answer as no file, so callers can simply poll for a nonzero
        // value.
        return test::FileExists(pidFile())
                   ? static_cast<pid_t>(std::atoi(test::ReadFileBytes(pidFile()).c_str()))
                   : 0;
    }

private:
    // Must stay declared before path_, whose initialiser reads folder_.path(). On destruction
    // path_ goes first, while the folder is still there.
    test::TempDir folder_;
    // The old PATH stays behind the new folder because the script needs sleep from it. PATH must
    // be set when the guard is made, since a std::string is built straight from getenv's result.
    test::ScopedEnv path_{"PATH", folder_.path() + ":" + std::string(std::getenv("PATH"))};
};

// Processes the window's events until `done` holds or the time runs out.
bool ProcessEventsUntil(const std::function<bool()>& done) {
    // The failure texts in the tests speak of 20 s, so a change here has to be carried over to
    // them.
    constexpr int kLimitMs = 20000;
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < kLimitMs) {
        // A plain sleep would stall what is waited for: timers and queued events run on this
        // thread, inside qWait.
        QTest::qWait(10);
    }
    // Asked once more so that a condition that came true in the last slice still counts. The
    // predicate is called many times and must not change what it looks at.
    return done();
}

// Whether the process is gone altogether: ended and reaped, no zombie.
bool Reaped(pid_t pid) {
    // Signal 0 delivers nothing and just tests that the process exists. A zombie still exists for
    // kill, so ESRCH comes only after someone has waited for it. The pid must not be 0: that
    // addresses the caller's own process group and would read as not reaped.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

struct OpenCase {
    int status;
    bool visited;
    std::string shown; // "" when nothing is shown
};

TEST(HyperLink, ClickOpensTheTargetOrShowsWhyNot) {
    // Statuses 2, 3 and 4 have texts of their own, while 9 and 40 fall back to the unknown error
    // with a number, 40 with its sign turned. These are exit statuses of the opener and not the
    // codes OpenErrorText takes: status 4 means a broken association here, yet OpenErrorText(4) is
    // unknown.
    const OpenCase cases[] = {
        {0, true, ""},
        {3, false,
         "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename "
         "extension."},
        {2, false, "Unable to open hyperlink:\n\nThe specified file was not found."},
        {4, false, "Unable to open hyperlink:\n\nThe filename association is\nincomplete or invalid."},
        {9, false, "Unable to open hyperlink:\n\nUnknown Error (9) occurred."},
        {40, false, "Unable to open hyperlink:\n\nUnknown Error (-40) occurred."},
    };
    for (const auto& c : cases) {
        StandInOpener opener(c.status);
        ScopedMessageRecorder messages;
        QWidget window;
        CHyperLink link(&window);
        link.setGeometry(10, 10, 300, 40);
        // Ampersand, quotes, blanks, percent and a non-ASCII letter are what a shell or a careless
        // split would damage on the way to the opener.
        link.SetTarget("https://orvane.example/fax?a=1&b=\"2\" x 100% \xC3\xA4");
        link.Attach();
        window.show();
        QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
        // Waiting for either outcome lets a wrong one fail at once in the checks below instead of
        // after the full time limit.
        ASSERT_TRUE(ProcessEventsUntil([&] { return link.Visited() || !messages.shown.empty(); }))
            << "no outcome of the opener (status " << c.status << ") within 20 s";
        EXPECT_EQ(link.Visited(), c.visited) << c.status;
        if (c.shown.empty()) {
            EXPECT_TRUE(messages.shown.empty()) << c.status;
        } else {
            ASSERT_EQ(messages.shown.size(), 1u) << c.status;
            EXPECT_EQ(messages.shown[0].text, c.shown);
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        }
        // The script ends an argument with a line feed, so a target split in two would show up as
        // two lines.
        EXPECT_EQ(test::ReadFileBytes(opener.record()),
                  "https://orvane.example/fax?a=1&b=\"2\" x 100% \xC3\xA4\n")
            << "the target reaches the opener whole, as one argument";
        // Asked without waiting: by the time the outcome is known the process must already have
        // been collected.
        EXPECT_TRUE(Reaped(opener.Pid()))
            << "the opener was reaped once it ended (status " << c.status << ")";
    }
}

// An opener that runs long (xdg-open runs $BROWSER in the foreground) never
// holds the window: the click returns while it runs, the window goes on
// with its events, and its failure is told once it ends, even after the
// link itself has gone.
TEST(HyperLink, AnOpenerThatRunsLongNeverHoldsTheWindow) {
    for (const bool linkOutlivesOpener : {true, false}) {
        SCOPED_TRACE(linkOutlivesOpener ? "the link is still there" : "the link has gone");
        StandInOpener opener(4, true);
        ScopedMessageRecorder messages;
        QWidget window;
        // On the heap so that it can go before its parent. When it is not deleted below, the
        // window's destructor deletes it as its child.
        auto* link = new CHyperLink(&window);
        link->setGeometry(10, 10, 300, 40);
        link->SetTarget("https://orvane.example/");
        link->Attach();
        window.show();
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        // Once the id is there the opener sits in its wait loop, so the checks that follow do not
        // race with its end.
        ASSERT_TRUE(ProcessEventsUntil([&] { return opener.Pid() != 0; }))
            << "the opener did not start within 20 s";

        bool ticked = false;
        QTimer::singleShot(0, [&] { ticked = true; });
        ASSERT_TRUE(ProcessEventsUntil([&] { return ticked; }))
            << "a timer did not fire while the opener runs";
        EXPECT_FALSE(Reaped(opener.Pid())) << "the opener is still running";
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_FALSE(link->Visited());

        if (!linkOutlivesOpener) {
            // The link goes while its opener still runs. Releasing the opener first could let the
            // failure be told before the deletion.
            delete link;
            link = nullptr;
        }
        opener.Release();
        // Collecting the process must not depend on the link, so this holds for both rounds.
        ASSERT_TRUE(ProcessEventsUntil([&] { return Reaped(opener.Pid()); }))
            << "the opener was not reaped within 20 s of its end";
        if (linkOutlivesOpener) {
            ASSERT_TRUE(ProcessEventsUntil([&] { return !messages.shown.empty(); }))
                << "the opener's failure was not told within 20 s of its end";
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text,
                      "Unable to open hyperlink:\n\nThe filename association is\nincomplete or invalid.");
            EXPECT_FALSE(link->Visited());
        } else {
            // Silence is what is checked here, so events run for another 100 ms to give a late
            // message the time to arrive.
            QTest::qWait(100);
            EXPECT_TRUE(messages.shown.empty()) << "nothing is told for a link that has gone";
        }
    }
}

// Keyboard users reach the link with Tab, as every other control, and
// follow it with Return or Space; other keys leave it alone.
TEST(HyperLink, TabReachesTheLinkAndReturnOrSpaceFollowsIt) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
        StandInOpener opener(0);
        ScopedMessageRecorder messages;
        QWidget window;
        auto* field = new QLineEdit(&window);
        field->setGeometry(10, 10, 100, 20);
        auto* link = new CHyperLink(&window);
        link->setGeometry(10, 40, 300, 40);
        link->SetTarget("https://orvane.example/support \"a\" 100%");
        link->Attach();
        window.show();
        // Qt has a focus widget just while one of its windows is active; without this the check
        // after Tab would see null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // Tab follows the order in which the children were made, field first and link second.
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), link) << "Tab did not reach the link";

        QTest::keyClick(link, Qt::Key_A);
        // Gives an opener started by mistake time to write its id, without which the next check
        // would pass too early.
        QTest::qWait(100);
        EXPECT_EQ(opener.Pid(), 0) << "a key other than Return or Space opened the link";
        QTest::keyClick(link, key);
        ASSERT_TRUE(ProcessEventsUntil([&] { return link->Visited(); }))
            << "the link was not followed within 20 s";
        EXPECT_EQ(test::ReadFileBytes(opener.record()), "https://orvane.example/support \"a\" 100%\n");
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST(HyperLink, ErrorTexts) {
    EXPECT_EQ(OpenErrorText(31), "Unable to open hyperlink:\n\nThere is no application associated\nwith the "
                                 "given filename extension.");
    EXPECT_EQ(OpenErrorText(4), "Unable to open hyperlink:\n\nUnknown Error (4) occurred.");
    EXPECT_EQ(OpenErrorText(0),
              "Unable to open hyperlink:\n\nThe operating system is out\nof memory or resources.");
}

TEST(HyperLink, AttachingFitsTheTextAndKeepsItsAnchor) {
    QWidget window;
    CHyperLink empty(&window);
    empty.SetTarget("www.norvik.example");
    empty.setGeometry(10, 10, 400, 60);
    empty.Attach();
    EXPECT_EQ(empty.text(), "www.norvik.example") << "an empty link shows its target";
    EXPECT_LT(empty.width(), 400);
    EXPECT_EQ(empty.x(), 10) << "left-aligned text keeps its left edge";
    EXPECT_EQ(empty.toolTip().contains("www.norvik.example"), true);
    EXPECT_EQ(empty.cursor().shape(), Qt::PointingHandCursor);

    CHyperLink right(&window);
    right.setText("Visit us");
    right.setAlignment(Qt::AlignRight | Qt::AlignTop);
    right.setGeometry(10, 100, 400, 60);
    right.Attach();
    // QRect::right() is x + width - 1, so the edge set above is 10 + 400 - 1 = 409.
    EXPECT_EQ(right.geometry().right(), 409) << "right-aligned text keeps its right edge";

    CHyperLink centred(&window);
    centred.setText("Visit us");
    centred.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    centred.setGeometry(10, 200, 400, 60);
    centred.Attach();
    // The first area spans 10 to 409, whose centre in whole pixels is 209, and 200 to 259
    // downwards, giving 229. One pixel of play covers the rounding when the fitted size is odd or
    // even.
    EXPECT_NEAR(centred.geometry().center().x(), 209, 1) << "centred text keeps its centre";
    EXPECT_NEAR(centred.geometry().center().y(), 229, 1);
}

TEST(HyperLink, ColoursFollowTheState) {
    QWidget window;
    CHyperLink link(&window);
    link.SetTarget("www.norvik.example");
    link.Attach();
    EXPECT_EQ(link.TextColour(), QColor(140, 190, 79));
    // The order is unvisited, visited, hover, as the colours read back below and in the hover test
    // show.
    link.SetLinkColours(QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9));
    EXPECT_EQ(link.TextColour(), QColor(1, 2, 3));
    link.MarkVisited(true);
    EXPECT_EQ(link.TextColour(), QColor(4, 5, 6));
    link.SetUnderlineMode(CHyperLink::UnderlineAlways);
    EXPECT_TRUE(link.font().underline());
    link.SetUnderlineMode(CHyperLink::UnderlineNever);
    EXPECT_FALSE(link.font().underline());
}

TEST(HyperLink, HoverStartsOnAMoveAndEndsOnceThePointerIsOutside) {
    QWidget window;
    window.resize(400, 200);
    CHyperLink link(&window);
    link.SetTarget("www.norvik.example");
    link.setGeometry(10, 10, 300, 40);
    link.Attach();
    link.SetLinkColours(QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The pointer itself is moved as well as the event sent, since the hover must still hold 300
    // ms later with the pointer there. A point near the corner stays inside after Attach has
    // shrunk the link.
    QCursor::setPos(link.mapToGlobal(QPoint(2, 2)));
    QTest::mouseMove(&link, QPoint(2, 2));
    EXPECT_TRUE(link.Hovering());
    EXPECT_EQ(link.TextColour(), QColor(7, 8, 9));
    QTest::qWait(300);
    EXPECT_TRUE(link.Hovering()) << "the pointer is still on the link";

    // Still inside the 400 by 200 window but well away from the link, so leaving the link is
    // enough to end the hover.
    QCursor::setPos(window.mapToGlobal(QPoint(390, 190)));
    QElapsedTimer clock;
    clock.start();
    while (link.Hovering() && clock.elapsed() < 5000) {
        QTest::qWait(20);
    }
    EXPECT_FALSE(link.Hovering()) << "the hover did not end within 5 s of the pointer leaving";
    EXPECT_EQ(link.TextColour(), QColor(1, 2, 3));
}

TEST(HyperLink, TheHoverCursorIsTheHandUnlessOneIsSet) {
    QWidget window;
    CHyperLink link(&window);
    link.SetHoverCursor(QCursor(Qt::CrossCursor));
    link.Attach();
    EXPECT_EQ(link.cursor().shape(), Qt::CrossCursor) << "attaching keeps a cursor that was set";
    // Taking the cursor away brings back the hand, and HoverCursor() then reports that hand rather
    // than nothing.
    link.SetHoverCursor(std::nullopt);
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    ASSERT_TRUE(link.HoverCursor().has_value());
    EXPECT_EQ(link.HoverCursor()->shape(), Qt::PointingHandCursor);
}

} // namespace
} // namespace orvane
