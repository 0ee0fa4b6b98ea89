// Desktop notifications as a real notification daemon (Dunst, on a private
// session bus and display of the test's own) receives them.

#include "platform/desktop_notification.h"
#include "tests/support/notification_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

constexpr std::chrono::seconds kPatience{15};

TEST(DesktopNotification, TheServiceOfTheCurrentSessionShowsTheTextAsWritten) {
    const std::string summary = "Print job \xe2\x80\x9cQ4 <draft> & 100%\xe2\x80\x9d not delivered";
    const std::string body = "Your print job \xe2\x80\x9cMemo \"x\" <b>&amp; \xff\xe2\x80\x9d has no pages.";
    // What the daemon is given: bytes that are not UTF-8 replaced, and the
    // body escaped for a daemon that reads markup, so that either shows
    // the title as typed.
    const std::string plainBody =
        "Your print job \xe2\x80\x9cMemo \"x\" <b>&amp; \xef\xbf\xbd\xe2\x80\x9d has no pages.";
    const std::string markupBody = "Your print job \xe2\x80\x9cMemo &quot;x&quot; &lt;b&gt;&amp;amp; "
                                   "\xef\xbf\xbd\xe2\x80\x9d has no pages.";
    struct Case {
        const char* which;
        bool bodyMarkup;
        const std::string& body;
    };
    // One session ends before the next starts: each notification goes to
    // the bus of its time, never to one that has gone.
    const Case cases[] = {{"plain", false, plainBody}, {"markup", true, markupBody}};
    for (const auto& c : cases) {
        test::NotificationSession session(c.bodyMarkup);
        ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
        const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.busAddress());
        std::string failure;
        EXPECT_TRUE(ShowDesktopNotification(summary, body, &failure)) << c.which << ": " << failure;
        const auto shown = session.WaitForNotifications(1, kPatience);
        ASSERT_EQ(shown.size(), 1u) << c.which << ": the daemon was shown nothing within 15 s";
        EXPECT_EQ(shown[0].application, "Orvane") << c.which;
        EXPECT_EQ(shown[0].summary, summary) << c.which;
        EXPECT_EQ(shown[0].body, c.body) << c.which;
    }
}

TEST(DesktopNotification, WithoutABusOrServiceNothingIsShownAndTheNotifierGoesOn) {
    test::TempDir dir;
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus");
    std::string failure;
    EXPECT_FALSE(ShowDesktopNotification("Summary", "Body", &failure));
    EXPECT_NE(failure.find("no session bus"), std::string::npos) << failure;

    // Posting never waits for the service, and the notifier ends.
    DesktopNotifier notifier("desktop_notification_test");
    notifier.Post("Summary", "Body");
}

} // namespace
} // namespace orvane
