/*
 * Turns a pattern with "#" slots into a QLineEdit input mask and keeps the cursor from resting
 * beyond the first unfilled slot. Both setters rebuild the mask from the stored pattern and
 * prompt, so they can be called in either order. Cursor moves and focus changes both lead to the
 * same position check.
 */
#include "masked_number_edit.h"

#include <QFocusEvent>

#include <utility>

namespace orvane {

namespace {

constexpr char kDigitSlot = '#';
constexpr char kInputMaskDigit = '9';
constexpr char kInputMaskEscape = '\\';
constexpr char kInputMaskBlankSeparator = ';';

// "#" becomes a digit slot of QLineEdit's mask language; everything else is
// escaped so that it stays a literal even where it is a mask character there.
QString ToInputMask(const std::string& mask, char prompt) {
    // With a blank prompt, "(##)-#" becomes "\(99\)\-9; ", the part after the semicolon being what
    // unfilled slots show.
    QString inputMask;
    for (char c : mask) {
        if (c == kDigitSlot) {
            inputMask += QLatin1Char(kInputMaskDigit);
        } else {
            inputMask += QLatin1Char(kInputMaskEscape);
            inputMask += QLatin1Char(c);
        }
    }
    inputMask += QLatin1Char(kInputMaskBlankSeparator);
    inputMask += QLatin1Char(prompt);
    return inputMask;
}

bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

CMaskedNumberEdit::CMaskedNumberEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { KeepCursorOutOfFreeArea(); });
}

void CMaskedNumberEdit::SetMask(std::string mask) {
    mask_ = std::move(mask);
    ApplyMask();
}

void CMaskedNumberEdit::SetPromptSymbol(char symbol) {
    prompt_ = symbol;
    ApplyMask();
}

void CMaskedNumberEdit::ApplyMask() {
    if (mask_.empty()) {
        // An empty input mask turns masking off, leaving an ordinary line edit.
        setInputMask(QString());
        return;
    }
    setInputMask(ToInputMask(mask_, prompt_));
}

std::string CMaskedNumberEdit::GetText() const {
    return displayText().toStdString();
}

void CMaskedNumberEdit::SetEmpty() {
    clear();
}

int CMaskedNumberEdit::FirstFreeDigitPosition() const {
    const QString shown = displayText();
    const int length = static_cast<int>(mask_.size());
    for (int i = 0; i < length; ++i) {
        // Each pattern character occupies one shown position, so one index serves both strings:
        // "(###)" shown as "(12 )" gives 3.
        if (mask_[i] == kDigitSlot && (i >= shown.size() || !IsAsciiDigit(shown[i]))) {
            return i;
        }
    }
    return length;
}

void CMaskedNumberEdit::KeepCursorOutOfFreeArea() {
    // Moving the cursor would drop a selection, so selected text is left alone.
    if (mask_.empty() || hasSelectedText()) {
        return;
    }
    const int firstFree = FirstFreeDigitPosition();
    if (cursorPosition() > firstFree) {
        // This emits cursorPositionChanged again; the nested call finds the cursor no longer past
        // firstFree and stops.
        setCursorPosition(firstFree);
    }
}

void CMaskedNumberEdit::focusInEvent(QFocusEvent* event) {
    // The base class may move the cursor itself on focus, so the correction comes after it.
    QLineEdit::focusInEvent(event);
    KeepCursorOutOfFreeArea();
}

} // namespace orvane
