#include "platform/message_service.h"
#include "platform/qt/qt_message_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// How long the test waits for the message box to come up.
constexpr int kBoxPatienceMs = 10000;
constexpr int kLookEveryMs = 20;

// Presses Return in the first message box that comes up; false when none
// came within the patience (the box then stays, and Show does not return:
// the caller closes whatever is open).
class ReturnPresser {
public:
    ReturnPresser() {
        timer_.setInterval(kLookEveryMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            waitedMs_ += kLookEveryMs;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                timer_.stop();
                pressed_ = true;
                QTest::keyClick(box, Qt::Key_Return);
            } else if (waitedMs_ > kBoxPatienceMs) {
                timer_.stop();
            }
        });
        timer_.start();
    }
    bool pressed() const { return pressed_; }

private:
    QTimer timer_;
    int waitedMs_ = 0;
    bool pressed_ = false;
};

// Return answers a question with its default button: Yes for an ordinary
// question, No for one whose Yes the user must choose on purpose.
TEST(QtMessageBoxTest, ReturnAnswersWithTheDefaultButton) {
    const struct {
        MessageButtons buttons;
        MessageAnswer byReturn;
    } cases[] = {
        {MessageButtons::YesNo, MessageAnswer::Yes},
        {MessageButtons::YesNoDefaultNo, MessageAnswer::No},
        {MessageButtons::Ok, MessageAnswer::Ok},
    };
    QtMessageService service;
    for (const auto& c : cases) {
        ReturnPresser presser;
        const MessageAnswer answer =
            service.Show({"Caption", "Fax the cover page alone?", MessageIcon::Warning, c.buttons});
        ASSERT_TRUE(presser.pressed()) << "no message box came up within " << kBoxPatienceMs << " ms";
        EXPECT_EQ(answer, c.byReturn) << static_cast<int>(c.buttons);
    }
}

} // namespace
} // namespace orvane
