#pragma once

#include "controls/fonts.h"

#include <QRect>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

enum class ControlKind {
    Static,          // QLabel
    Edit,            // QLineEdit
    PasswordEdit,    // QLineEdit showing bullets
    ImageButton,     // CGdipButton
    PushButton,      // QPushButton
    MaskedEdit,      // built by the dialog layer; text holds the mask
    ComboBox,        // built by the dialog layer (the owner-drawn one)
    AnimatedPicture, // built by the dialog layer; images.standard names the GIF
    RadioButton,     // QRadioButton; a row with startsGroup begins a new group
    CheckBox,        // QCheckBox
    GroupBox,        // QGroupBox, a frame drawn behind the controls it holds
    DropDownList,    // CDropDownList: a QComboBox that only offers its items
    MultiLineEdit,   // QPlainTextEdit; Return starts a new line
    DigitsEdit,      // QLineEdit that takes digits only
    Picture,         // QLabel showing the BITMAP images.standard, scaled
    DatePicker,      // QDateEdit with a calendar; text holds the display format
    TimePicker,      // QTimeEdit with arrows; text holds the display format
    CheckList,       // built by the dialog layer
    SpinButton,      // built by the dialog layer
    HyperLink,       // built by the dialog layer
    BlackFrame,      // built by the dialog layer: a black-framed area it draws in
    ScrollBar,       // built by the dialog layer
    StatusLine,      // CStatusLine: a wrapping QLabel that tells how things went
};

// Resource numbers of a button's pictures (type PNG); 0 means none.
struct ButtonImages {
    int pressed = 0;
    int standard = 0;
    int hover = 0;
};

// What Enter (or Return) pressed on a focused image button does.
enum class EnterKey {
    DefaultButton, // presses the dialog's default button (Send, Sign in)
    ThisButton,    // acts as this button: close, cancel, minimise
};

// One row of a dialog's control table. Controls keep their numbers: a
// dialog, a test or a tool finds a control by its id alone.
struct ControlRow {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    QRect geometry{};
    FontDescription font{};
    ButtonImages images{};
    const char* text = nullptr;
    std::optional<QRgb> textColor{}; // statics only; unset: the palette's
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    EnterKey enterKey = EnterKey::DefaultButton; // image buttons only
    bool startsGroup = false;                    // radio buttons only
    // What a screen reader says the control is and does; unset leaves Qt's
    // own (a static text speaks its text).
    const char* accessibleName = nullptr;
    const char* accessibleDescription = nullptr;
};

// The property holding a control's id, besides its objectName.
inline constexpr const char* kControlIdProperty = "controlId";

// Builds the controls of kinds that need more than this library offers;
// returns nullptr for a kind it does not know either.
using ControlFactory = std::function<QWidget*(const ControlRow& row, QWidget* parent)>;

// Builds a control of one of the kinds this library knows (Static, Edit,
// PasswordEdit, ImageButton, PushButton) as a child of parent, without
// placing it; nullptr for the other kinds.
QWidget* CreateStandardControl(const ControlRow& row, QWidget* parent);

// Creates every control of the table on the dialog, in table order (which is
// also the tab order), placed, with its font, shown, named by its id. Kinds
// this library does not build go to moreKinds; a row nobody builds is left
// out with a warning. Returns the controls in table order.
std::vector<QWidget*> CreateControls(QWidget* dialog, std::span<const ControlRow> table,
                                     const ControlFactory& moreKinds = {});

// The id a table gave the widget, or nullopt.
std::optional<int> ControlIdOf(const QObject* widget);

// A tool tip that shows `text` literally, whatever it holds.
QString PlainTextToolTip(const QString& text);

// The control with that id among the dialog's own controls (not those of
// child dialogs such as list rows).
QWidget* FindControlWidget(const QWidget* dialog, int id);

template <typename T> T* FindControl(const QWidget* dialog, int id) {
    return qobject_cast<T*>(FindControlWidget(dialog, id));
}

} // namespace orvane
