/*
 * Scrolls a column of row windows inside a fixed frame. The rows sit on one content widget, which
 * is moved up by the scroller's position, so no row is ever moved by itself. The wheel, the scroll
 * bar and a resize change the scroller first and then call ShowScrollPosition, which brings
 * content and bar into line with it.
 */
#include "list_container.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

namespace orvane {

ListPart::ListPart(QWidget* parent) : CBitmapDialog(parent) {
    setWindowFlags(Qt::Widget);
    SetDragByBody(false);
}

void ListPart::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // Accepting ends the key's journey here; an ignored key would go on to the parent window.
        event->accept();
        return;
    }
    CBitmapDialog::keyPressEvent(event);
}

ListContainer::ListContainer(QWidget* parent) : ListPart(parent) {
    setFocusPolicy(Qt::ClickFocus);
    content_ = new QWidget(this);
    content_->setAttribute(Qt::WA_TranslucentBackground);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->hide();
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        scroller_.ScrollTo(value);
        ShowScrollPosition();
    });
}

ListContainer::~ListContainer() = default;

void ListContainer::ResetRows(int count) {
    scroller_.SetDisplaySize(1, 0);
    ShowScrollPosition();
    for (QWidget* row : rows_) {
        // The rows are destroyed at once, so no caller may keep a row pointer across a reset, nor
        // call this from a signal that a row is still sending.
        delete row;
    }
    rows_.assign(static_cast<std::size_t>(std::max(0, count)), nullptr);
}

void ListContainer::SetRow(int index, QWidget* row) {
    if (index >= 0 && index < RowCount()) {
        rows_[static_cast<std::size_t>(index)] = row;
    }
}

// nullptr means either an index out of range or a slot not filled since the last reset.
QWidget* ListContainer::Row(int index) const {
    return index >= 0 && index < RowCount() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

void ListContainer::ShowAllRows(int bottom) {
    ShowVisibleRows(bottom, [](QWidget*) { return true; });
}

void ListContainer::SetContentHeight(int bottom) {
    content_->resize(std::max(width(), kContentWidth), bottom + kContentMargin);
    scroller_.SetDisplaySize(1, bottom + kContentMargin);
    ShowScrollPosition();
}

void ListContainer::ShowScrollPosition() {
    // Changing the range or value makes the bar emit valueChanged, which would scroll again and
    // re-enter this method halfway through.
    const QSignalBlocker block(bar_);
    content_->move(0, -scroller_.position());
    bar_->setVisible(scroller_.HasRange());
    if (scroller_.HasRange()) {
        bar_->setRange(0, scroller_.contentHeight() - scroller_.visibleHeight());
        bar_->setPageStep(scroller_.page());
        bar_->setSingleStep(ContentScroller::kLinePixels);
        bar_->setValue(scroller_.position());
        bar_->raise();
    }
}

void ListContainer::resizeEvent(QResizeEvent* event) {
    CBitmapDialog::resizeEvent(event);
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    bar_->setGeometry(width() - barWidth, 0, barWidth, height());
    scroller_.SetVisibleSize(width(), height());
    // The content height is unchanged; it is handed in again once the scroller knows the new
    // visible size.
    scroller_.SetDisplaySize(1, scroller_.contentHeight());
    ShowScrollPosition();
}

void ListContainer::wheelEvent(QWheelEvent* event) {
    // The list only scrolls up and down; a sideways tilt is not for it.
    if (event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    scroller_.Wheel(event->angleDelta().y(), QApplication::wheelScrollLines(), false);
    ShowScrollPosition();
    event->accept();
}

void ListContainer::mousePressEvent(QMouseEvent* event) {
    // The wheel reaches the list once it has the focus.
    setFocus(Qt::MouseFocusReason);
    CBitmapDialog::mousePressEvent(event);
}

} // namespace orvane
