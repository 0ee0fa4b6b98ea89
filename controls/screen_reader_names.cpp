/*
 * Finds the scroll areas at any depth below a window and passes each, with its own accessible
 * name, on to have its two bars labelled.
 */
#include "controls/screen_reader_names.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace orvane {

namespace {

constexpr const char* kVerticalSuffix = ", vertical";
constexpr const char* kHorizontalSuffix = ", horizontal";

} // namespace

void NameScrollBarsAfter(QAbstractScrollArea* area, const QString& name) {
    // An empty name would leave a bar called just ", vertical", so the bars of unnamed areas stay
    // untouched.
    if (!area || name.isEmpty()) {
        return;
    }
    area->verticalScrollBar()->setAccessibleName(name + QLatin1String(kVerticalSuffix));
    area->horizontalScrollBar()->setAccessibleName(name + QLatin1String(kHorizontalSuffix));
}

void NameScrollBarsIn(QWidget* window) {
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        NameScrollBarsAfter(area, area->accessibleName());
    }
}

} // namespace orvane
