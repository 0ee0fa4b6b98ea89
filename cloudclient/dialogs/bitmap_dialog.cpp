/*
 * Paints a dialog from one stretched picture or a plain colour and lets the user move the window
 * by its body. Mouse events come in two ways, through the dialog's own handlers and through an
 * event filter on its direct child labels; both end in BeginDrag, ContinueDrag and EndDrag, which
 * share the drag state. Labels get their background and the filter when a control table is built,
 * when the colour or transparency changes, and when a label added by hand is polished.
 */
#include "bitmap_dialog.h"

#include "cloudclient/dialogs/dialog_controls.h"
#include "controls/gdipbutton.h"

#include <QChildEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace orvane {

void MakeCaptionless(QWidget* window) {
    // Qt hides a visible window when its flags change, so call this before the window is first
    // shown.
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
}

CBitmapDialog::CBitmapDialog(QWidget* parent) : QDialog(parent) {}

CBitmapDialog::~CBitmapDialog() = default;

bool CBitmapDialog::SetBitmap(int bitmapId) {
    CGdiPlusBitmapResource picture;
    const bool loaded = picture.Load(bitmapId, kResourceBitmap);
    // Assigned whether or not loading worked, so a failed load also drops the earlier picture and
    // the plain colour is painted.
    bitmap_ = picture.Image();
    update();
    return loaded;
}

void CBitmapDialog::SetBackgroundColor(const QColor& color) {
    background_ = color;
    // Opaque labels carry a copy of the colour in their own palette, so they have to be given the
    // new one.
    AdoptAllStatics();
    update();
}

QColor CBitmapDialog::BackgroundColor() const {
    return background_.isValid() ? background_ : palette().color(QPalette::Window);
}

void CBitmapDialog::SetTransparentStatics(bool on) {
    transparentStatics_ = on;
    AdoptAllStatics();
}

void CBitmapDialog::SetStaticTextColor(int id, const QColor& color) {
    if (auto* label = FindControl<QLabel>(this, id)) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

std::vector<QWidget*> CBitmapDialog::CreateControls(std::span<const ControlRow> table) {
    std::vector<QWidget*> created = CreateDialogControls(this, table);
    AdoptAllStatics();
    return created;
}

void CBitmapDialog::AdoptStatic(QLabel* label) {
    label->setAutoFillBackground(!transparentStatics_);
    if (!transparentStatics_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, BackgroundColor());
        label->setPalette(palette);
    }
    // Installing again only moves the filter to the front, so adopting a
    // label twice is harmless.
    label->installEventFilter(this);
}

void CBitmapDialog::AdoptAllStatics() {
    // Direct children only: the event filter ignores labels nested deeper, such as those inside a
    // list row.
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        AdoptStatic(label);
    }
}

bool CBitmapDialog::event(QEvent* event) {
    // Statics added by hand rather than from a table are adopted once they
    // are fully built, which is when they get polished.
    if (event->type() == QEvent::ChildPolished) {
        if (auto* label = qobject_cast<QLabel*>(static_cast<QChildEvent*>(event)->child())) {
            AdoptStatic(label);
        }
    }
    return QDialog::event(event);
}

bool CBitmapDialog::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the event from the label. A press that BeginDrag declines goes on to
    // the label and may then reach mousePressEvent, where IsOnTheBody turns it down because a
    // child lies under the pointer.
    if (qobject_cast<QLabel*>(watched) && watched->parent() == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return BeginDrag(*static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return ContinueDrag(*static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            return EndDrag(*static_cast<QMouseEvent*>(event));
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CBitmapDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (bitmap_.isNull()) {
        painter.fillRect(rect(), BackgroundColor());
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), bitmap_);
}

bool CBitmapDialog::IsOnTheBody(const QMouseEvent& event) const {
    // A press that reaches the dialog from a child (a list, one of its rows,
    // a disabled button) passed through something that is not the body.
    return childAt(event.position().toPoint()) == nullptr;
}

bool CBitmapDialog::BeginDrag(const QMouseEvent& event) {
    if (!dragByBody_ || event.button() != Qt::LeftButton) {
        return false;
    }
    // Where the window system moves windows itself (Wayland allows nothing
    // else), it takes over from here; elsewhere (offscreen) the window is
    // moved along with the pointer.
    QWindow* handle = window()->windowHandle();
    // Once the window system has taken over, dragging_ stays false, so later moves and releases
    // are not handled here.
    if (handle && handle->startSystemMove()) {
        return true;
    }
    dragging_ = true;
    dragStartPointer_ = event.globalPosition().toPoint();
    dragStartWindow_ = window()->pos();
    return true;
}

bool CBitmapDialog::ContinueDrag(const QMouseEvent& event) {
    if (!dragging_) {
        return false;
    }
    // If the release never arrived here, the first move without the left button ends the drag;
    // otherwise the window would stick to the pointer.
    if (!(event.buttons() & Qt::LeftButton)) {
        dragging_ = false;
        return false;
    }
    // Measured from the start of the drag, not from the last move, so rounding cannot add up:
    // pressed at (100, 100) with the window at (40, 30), a pointer at (110, 95) puts the window at
    // (50, 25).
    window()->move(dragStartWindow_ + (event.globalPosition().toPoint() - dragStartPointer_));
    return true;
}

bool CBitmapDialog::EndDrag(const QMouseEvent& event) {
    if (!dragging_ || event.button() != Qt::LeftButton) {
        return false;
    }
    dragging_ = false;
    return true;
}

void CBitmapDialog::mousePressEvent(QMouseEvent* event) {
    // The order matters: BeginDrag changes state, so it may run only once the press is known to be
    // on the body.
    if (!IsOnTheBody(*event) || !BeginDrag(*event)) {
        QDialog::mousePressEvent(event);
    }
}

void CBitmapDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!ContinueDrag(*event)) {
        QDialog::mouseMoveEvent(event);
    }
}

void CBitmapDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (!EndDrag(*event)) {
        QDialog::mouseReleaseEvent(event);
    }
}

} // namespace orvane
