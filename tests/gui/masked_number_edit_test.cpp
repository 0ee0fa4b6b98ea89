/*
 * Drives a phone number field with simulated keys and clicks and compares its text and cursor with
 * what the mask allows. Each test starts from a new, focused field in a shown window, with a blank
 * as prompt symbol. Typed digits fill the mask's free places from left to right while the literals
 * stay put. The click tests turn a text position into a point on the field first, because the
 * mouse works in pixels.
 */
#include "cloudclient/dialogs/masked_number_edit.h"
#include "tests/gui/gui_test_support.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

using namespace orvane::test;

// Counting from 0, digits go to positions 1-3, 6-8 and 10-13; the other four of the 14 characters
// are literals.
constexpr const char* kPhoneMask = "(###)-###-####";
constexpr const char* kEmptyPhone = "(   )-   -    ";

class MaskedNumberEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(300, 60);
        // The window is the parent and deletes the field, so the fixture keeps a plain pointer.
        edit_ = new CMaskedNumberEdit(&window_);
        edit_->setGeometry(10, 10, 260, 30);
        edit_->SetPromptSymbol(' ');
        edit_->SetMask(kPhoneMask);
        ASSERT_TRUE(ShowAndWait(&window_));
        edit_->setFocus();
    }

    // Where a click lands at the given text position (the first such x).
    QPoint PointOfPosition(int position) const {
        // Asks the field itself pixel by pixel, which keeps the tests independent of font and
        // margins. The answer holds only for the text shown at the moment.
        const int y = edit_->height() / 2;
        for (int x = 0; x < edit_->width(); ++x) {
            if (edit_->cursorPositionAt(QPoint(x, y)) == position) {
                return {x, y};
            }
        }
        // ASSERT macros cannot be used in a function that returns a value. This marks the test as
        // failed, and the caller goes on with the point (0, 0).
        ADD_FAILURE() << "no point for text position " << position;
        return {};
    }

    void ClickAt(QPoint at) { QTest::mouseClick(edit_, Qt::LeftButton, {}, at); }

    QWidget window_;
    CMaskedNumberEdit* edit_ = nullptr;
};

TEST_F(MaskedNumberEditTest, ShowsLiteralsDigitsAndBlanks) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    for (const Case& c :
         {Case{"", kEmptyPhone}, Case{"12345", "(123)-45 -    "}, Case{"1234567890", "(123)-456-7890"}}) {
        // The cases share one field, so the digits of the case before have to go first.
        edit_->SetEmpty();
        QTest::keyClicks(edit_, c.typed);
        const std::string shown = edit_->GetText();
        EXPECT_EQ(shown, c.shown) << "typed " << c.typed;
        // Blanks stand in for missing digits, so the text is 14 characters long however few were
        // typed.
        EXPECT_EQ(shown.size(), std::string(kPhoneMask).size());
    }
}

TEST_F(MaskedNumberEditTest, DigitsTypedAfterAClickGoToTheFirstFreePosition) {
    struct Case {
        const char* before;
        int clickPosition; // where the click lands in the text; -1: the field's right end
        const char* typed;
        const char* shown;
    };
    // With "1234" typed, positions 1, 2, 3 and 6 are filled and 7 is the first free one. A click
    // at 11 must bring the cursor back to 7, from where "567890" fills 7, 8 and 10 to 13.
    for (const Case& c : {Case{"", -1, "12345", "(123)-45 -    "}, Case{"", 8, "12345", "(123)-45 -    "},
                          Case{"12", -1, "345", "(123)-45 -    "}, Case{"1234", 12, "5", "(123)-45 -    "},
                          Case{"1234", 11, "567890", "(123)-456-7890"}}) {
        edit_->SetEmpty();
        QTest::keyClicks(edit_, c.before);
        // The point is worked out after the first digits are typed, since the layout of the text
        // depends on them.
        const QPoint click = c.clickPosition < 0 ? QPoint(edit_->width() - 3, edit_->height() / 2)
                                                 : PointOfPosition(c.clickPosition);
        edit_->clearFocus(); // the click also brings the focus, as when coming from another field
        ClickAt(click);
        EXPECT_TRUE(edit_->hasFocus());
        EXPECT_EQ(edit_->cursorPosition(), edit_->FirstFreeDigitPosition()) << "before " << c.before;
        QTest::keyClicks(edit_, c.typed);
        EXPECT_EQ(edit_->GetText(), c.shown) << "before " << c.before << ", click at " << c.clickPosition;
    }
}

TEST_F(MaskedNumberEditTest, AClickAmongTheDigitsStaysThere) {
    QTest::keyClicks(edit_, "123456");
    // Six digits fill the positions up to 8, so 2 lies before the first free one, 10, and the
    // cursor is not moved on.
    ClickAt(PointOfPosition(2));
    EXPECT_EQ(edit_->cursorPosition(), 2);
}

TEST_F(MaskedNumberEditTest, RefusesLettersAndOtherSigns) {
    // The hyphen and the blank are refused as well, although the mask contains the one and the
    // prompt symbol is the other; only 1, 2 and 3 remain.
    QTest::keyClicks(edit_, "a1b-2 c+3x");
    EXPECT_EQ(edit_->GetText(), "(123)-   -    ");
}

TEST_F(MaskedNumberEditTest, SetEmptyClearsEveryDigit) {
    QTest::keyClicks(edit_, "1234567890");
    edit_->SetEmpty();
    EXPECT_EQ(edit_->GetText(), kEmptyPhone);
    // Position 0 holds the literal bracket, so the first free digit place is 1.
    EXPECT_EQ(edit_->FirstFreeDigitPosition(), 1);
}

TEST_F(MaskedNumberEditTest, PromptSymbolShowsInUnfilledPositions) {
    // SetUp has already set the mask, so the new symbol must reach places laid out before it was
    // chosen.
    edit_->SetPromptSymbol('_');
    QTest::keyClicks(edit_, "12");
    EXPECT_EQ(edit_->GetText(), "(12_)-___-____");
}

} // namespace
} // namespace orvane
