#pragma once

#include <QColor>
#include <QComboBox>
#include <QStyledItemDelegate>

namespace orvane {

// Draws the combo box's list items: white background; the highlighted
// item's text in the shadow colour, the others in black.
class CMyComboItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// A flat white drop-down list in "Segoe UI" 9 pt, with white outlines and a
// light frame around the drop-down button.
class CMyComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CMyComboBox(QWidget* parent = nullptr);

    static QColor ShadowColor();
    static QColor ArrowFrameColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
