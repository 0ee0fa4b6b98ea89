#pragma once

#include "controls/control_table.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPoint>

#include <span>
#include <vector>

class QLabel;
class QMouseEvent;

namespace orvane {

// Removes the window's caption and frame; the dialogs draw their own title
// strip and buttons on their background picture.
void MakeCaptionless(QWidget* window);

// A dialog whose whole client area is one background picture (stretched to
// the dialog's size), with static texts drawn straight onto it. Without a
// picture the plain background colour is drawn. With drag by body on, a left
// press on the dialog's own background or on one of its own static texts
// moves the window along with the pointer (through the window system's own
// move where it offers one); presses on buttons, edits, lists, list rows and
// anything inside them do not.
class CBitmapDialog : public QDialog {
    Q_OBJECT

public:
    explicit CBitmapDialog(QWidget* parent = nullptr);
    ~CBitmapDialog() override;

    // Loads the BITMAP resource; false (and no picture) when it is missing
    // or does not decode.
    bool SetBitmap(int bitmapId);
    bool HasBitmap() const { return !bitmap_.isNull(); }

    // An invalid colour (the default) means the palette's window colour.
    void SetBackgroundColor(const QColor& color);
    QColor BackgroundColor() const;

    void SetDragByBody(bool on) { dragByBody_ = on; }
    bool DragByBody() const { return dragByBody_; }

    // On by default: static texts have no background of their own.
    void SetTransparentStatics(bool on);
    bool TransparentStatics() const { return transparentStatics_; }
    void SetStaticTextColor(int id, const QColor& color);

    // Builds the table's controls on this dialog (see CreateControls).
    std::vector<QWidget*> CreateControls(std::span<const ControlRow> table);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void AdoptStatic(QLabel* label);
    void AdoptAllStatics();
    bool IsOnTheBody(const QMouseEvent& event) const;
    bool BeginDrag(const QMouseEvent& event);
    bool ContinueDrag(const QMouseEvent& event);
    bool EndDrag(const QMouseEvent& event);

    QImage bitmap_;
    QColor background_;
    bool dragByBody_ = false;
    bool transparentStatics_ = true;
    bool dragging_ = false;
    QPoint dragStartPointer_;
    QPoint dragStartWindow_;
};

} // namespace orvane
