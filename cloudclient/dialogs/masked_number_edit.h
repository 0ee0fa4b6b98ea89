#pragma once

#include <QLineEdit>

#include <string>

namespace orvane {

// A field for numbers typed into a fixed pattern such as "(###)-###-####":
// every "#" takes one digit, every other character of the mask is shown in
// place and cannot be typed over. Digits always go into the first free "#"
// position: wherever the user clicks in the unfilled area, the cursor moves
// back to it.
class CMaskedNumberEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CMaskedNumberEdit(QWidget* parent = nullptr);

    void SetMask(std::string mask);
    // What unfilled "#" positions show (a blank in the dialogs).
    void SetPromptSymbol(char symbol);
    // The text as shown: literals, digits and prompt symbols.
    std::string GetText() const;
    // Clears every "#" position.
    void SetEmpty();

    // The first "#" position holding no digit; the mask's length when full.
    int FirstFreeDigitPosition() const;

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void ApplyMask();
    void KeepCursorOutOfFreeArea();

    std::string mask_;
    char prompt_ = '_';
};

} // namespace orvane
