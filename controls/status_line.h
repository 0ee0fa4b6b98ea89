#pragma once

#include <QLabel>

namespace orvane {

// The line where a window tells how things went (a Send's outcome, the fax
// service's state). It wraps its text, so that a long notice is never cut
// off, and a screen reader finds it as the window's status bar, named by
// its text: it reads the notice on request and hears each change (Qt tells
// the accessibility bus of every new text of a label without a name of its
// own).
class CStatusLine : public QLabel {
    Q_OBJECT

public:
    explicit CStatusLine(QWidget* parent = nullptr);

    // Whether the whole text shows in the line's area as it is now.
    bool ShowsWholeText() const;
};

} // namespace orvane
