#pragma once

#include <QString>

class QAbstractScrollArea;
class QWidget;

namespace orvane {

// A scroll bar is read out on its own, away from the field it moves: it
// carries the field's name and its direction ("Remarks, vertical").
void NameScrollBarsAfter(QAbstractScrollArea* area, const QString& name);

// Names the scroll bars of every named field, list and text area in the
// window after the field.
void NameScrollBarsIn(QWidget* window);

} // namespace orvane
