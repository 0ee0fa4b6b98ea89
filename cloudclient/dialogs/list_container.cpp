#include "list_container.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

namespace orvane {

ListContainer::ListContainer(QWidget* parent) : CBitmapDialog(parent) {
    setWindowFlags(Qt::Widget);
    setFocusPolicy(Qt::ClickFocus);
    content_ = new QWidget(this);
    content_->setAttribute(Qt::WA_TranslucentBackground);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->hide();
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) { Apply(scroller_.ScrollTo(value)); });
}

ListContainer::~ListContainer() = default;

void ListContainer::ResetRows(int count) {
    Apply(scroller_.SetDisplaySize(1, 0));
    for (QWidget* row : rows_) {
        delete row;
    }
    rows_.assign(static_cast<std::size_t>(std::max(0, count)), nullptr);
}

void ListContainer::SetRow(int index, QWidget* row) {
    if (index >= 0 && index < RowCount()) {
        rows_[static_cast<std::size_t>(index)] = row;
    }
}

QWidget* ListContainer::Row(int index) const {
    return index >= 0 && index < RowCount() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

void ListContainer::ShowAllRows(int bottom) {
    ShowVisibleRows(bottom, [](QWidget*) { return true; });
}

void ListContainer::SetContentHeight(int bottom) {
    content_->resize(std::max(width(), 1000), bottom + kContentMargin);
    Apply(scroller_.SetDisplaySize(1, bottom + kContentMargin));
}

void ListContainer::Apply(int moved) {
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
    (void)moved;
}

void ListContainer::resizeEvent(QResizeEvent* event) {
    CBitmapDialog::resizeEvent(event);
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    bar_->setGeometry(width() - barWidth, 0, barWidth, height());
    scroller_.SetVisibleSize(width(), height());
    Apply(scroller_.SetDisplaySize(1, scroller_.contentHeight()));
}

void ListContainer::wheelEvent(QWheelEvent* event) {
    Apply(scroller_.Wheel(event->angleDelta().y(), QApplication::wheelScrollLines(), false));
    event->accept();
}

void ListContainer::mousePressEvent(QMouseEvent* event) {
    // The wheel reaches the list once it has the focus.
    setFocus(Qt::MouseFocusReason);
    CBitmapDialog::mousePressEvent(event);
}

void ListContainer::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape inside a list do nothing (they would close it).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CBitmapDialog::keyPressEvent(event);
}

} // namespace orvane
