#pragma once

#include "controls/control_table.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPointer>

#include <span>
#include <vector>

namespace orvane {

// The font of NorvikUI's window templates, an 8-point shell font at 96 dots
// per inch; a little narrower, so that the template's texts fit their
// controls in the sans face that stands in for it here.
inline const FontDescription kNorvikTemplateFont{kFaceSegoeUi, 10, 0};

// The arrows beside a number field: each step adds to or takes from the
// integer in its buddy field, kept within 0 ... kMaximum. The up and down
// keys in the buddy step it too.
class CSpinButton final : public QAbstractSpinBox {
    Q_OBJECT

public:
    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = 100;

    explicit CSpinButton(QWidget* parent = nullptr);
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return m_buddy; }

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int BuddyValue() const;
    QPointer<QLineEdit> m_buddy;
};

// Builds the kinds the controls library leaves to NorvikUI's windows:
// CheckList (a list whose lines have check boxes), SpinButton (CSpinButton;
// its buddy is set by the window) and HyperLink (CHyperLink; attached by the
// window once its target is set). nullptr for other kinds.
QWidget* CreateNorvikControl(const ControlRow& row, QWidget* parent);

// CreateControls with every kind known.
std::vector<QWidget*> CreateNorvikControls(QWidget* dialog, std::span<const ControlRow> table);

} // namespace orvane
