/*
 * Supplies the kinds of control that NorvikUI's tables use beyond the library's own, through a
 * factory function that CreateControls is given. The spin button keeps no number itself: each step
 * reads the buddy field's text, adds the step and writes the result back, so what the user typed
 * is the starting point. Until SetBuddy is called its arrows are off and stepping does nothing.
 */
#include "norvik_controls.h"

#include "legacy/dialogs/hyperlink.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

namespace orvane {

CSpinButton::CSpinButton(QWidget* parent) : QAbstractSpinBox(parent) {
    // Only the arrows show: the number is in the buddy.
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    lineEdit()->setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
}

void CSpinButton::SetBuddy(QLineEdit* buddy) {
    if (m_buddy) {
        // Otherwise the Up and Down keys of the former buddy would still step the new one.
        m_buddy->removeEventFilter(this);
    }
    m_buddy = buddy;
    if (m_buddy) {
        m_buddy->installEventFilter(this);
    }
}

int CSpinButton::BuddyValue() const {
    bool isNumber = false;
    const int value = m_buddy ? m_buddy->text().toInt(&isNumber) : 0;
    // Empty or non-numeric text counts as 0, and "250" as 100.
    return isNumber ? std::clamp(value, kMinimum, kMaximum) : kMinimum;
}

void CSpinButton::stepBy(int steps) {
    if (!m_buddy || !m_buddy->isEnabled()) {
        return;
    }
    // Added as long long so that a large step cannot overflow before the clamp: 98 and 10 steps
    // make 108, stored as 100.
    const long long next = static_cast<long long>(BuddyValue()) + steps;
    m_buddy->setText(QString::number(std::clamp<long long>(next, kMinimum, kMaximum)));
}

QAbstractSpinBox::StepEnabled CSpinButton::stepEnabled() const {
    if (!m_buddy || !isEnabled()) {
        return StepNone;
    }
    StepEnabled enabled = StepNone;
    if (BuddyValue() < kMaximum) {
        enabled |= StepUpEnabled;
    }
    if (BuddyValue() > kMinimum) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

bool CSpinButton::eventFilter(QObject* watched, QEvent* event) {
    // The type first: while the buddy is being destroyed it is no QLineEdit
    // any more, and reading the guarded pointer then would cast a QWidget.
    if (event->type() == QEvent::KeyPress && watched == m_buddy && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            // The key is used up here and does not reach the buddy.
            return true;
        }
    }
    return QAbstractSpinBox::eventFilter(watched, event);
}

QWidget* CreateNorvikControl(const ControlRow& row, QWidget* parent) {
    switch (row.kind) {
    case ControlKind::CheckList: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return list;
    }
    case ControlKind::SpinButton:
        return new CSpinButton(parent);
    case ControlKind::HyperLink: {
        auto* link = new CHyperLink(parent);
        // Without a text the label stays empty, and CHyperLink::Attach shows the target instead.
        if (row.text) {
            link->setText(QString::fromUtf8(row.text));
        }
        return link;
    }
    default:
        return nullptr;
    }
}

std::vector<QWidget*> CreateNorvikControls(QWidget* dialog, std::span<const ControlRow> table) {
    return CreateControls(dialog, table, CreateNorvikControl);
}

} // namespace orvane
