/*
 * Helpers that turn resources and widgets into plain values a test can compare. Images are
 * converted to 32-bit ARGB, so their pixels match QRgb constants exactly.
 */
#include "gui_test_support.h"

#include "controls/control_table.h"

#include "controls/resource_paths.h"

#include <QPixmap>
#include <QTest>

namespace orvane::test {

QImage LoadResourceImage(int id, const char* type) {
    return QImage(ResourcePath(id, type)).convertToFormat(QImage::Format_ARGB32);
}

QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Draws the widget afresh on each call, so the current state is read; the point must lie inside
// the widget.
QRgb PixelOf(QWidget* widget, QPoint at) {
    return Grab(widget).pixel(at);
}

bool ShowAndWait(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// An unknown id and a control without an accessible interface both end in nullopt.
std::optional<Spoken> SpokenAs(QWidget* window, int id) {
    QWidget* control = FindControlWidget(window, id);
    QAccessibleInterface* spoken = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    if (!spoken) {
        return std::nullopt;
    }
    return Spoken{spoken->text(QAccessible::Name).toStdString(), spoken->role()};
}

} // namespace orvane::test
