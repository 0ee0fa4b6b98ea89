/*
 * Pairs a wrapping label with an accessible object that looks up the label's text at each name
 * query, so it keeps no copy to update.
 */
#include "controls/status_line.h"

#include "controls/accessible_interface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>

namespace orvane {

namespace {

class AccessibleStatusLine : public QAccessibleWidget {
public:
    explicit AccessibleStatusLine(CStatusLine* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return AccessibleNameOr(line(), line()->text());
        }
        return QAccessibleWidget::text(kind);
    }

private:
    CStatusLine* line() const { return static_cast<CStatusLine*>(object()); }
};

} // namespace

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
    InstallAccessibleInterface<CStatusLine, AccessibleStatusLine>();
    // ShowsWholeText measures the raw string, so the label must not interpret markup in it.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

bool CStatusLine::ShowsWholeText() const {
    const QRect area = contentsRect();
    // The result may outgrow the area: text wrapping to 60 pixels in an area 40 high gives a
    // height of 60, which the area does not contain.
    const QRect needed =
        QFontMetrics(font()).boundingRect(area, static_cast<int>(alignment()) | Qt::TextWordWrap, text());
    return area.contains(needed);
}

} // namespace orvane
