#include "controls/status_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>

#include <mutex>

namespace orvane {

namespace {

constexpr const char* kClassName = "orvane::CStatusLine";

class AccessibleStatusLine : public QAccessibleWidget {
public:
    explicit AccessibleStatusLine(CStatusLine* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const QString name = line()->accessibleName();
            return name.isEmpty() ? line()->text() : name;
        }
        return QAccessibleWidget::text(kind);
    }

private:
    CStatusLine* line() const { return static_cast<CStatusLine*>(object()); }
};

QAccessibleInterface* DescribeStatusLine(const QString& className, QObject* object) {
    if (className == QLatin1String(kClassName)) {
        if (auto* line = qobject_cast<CStatusLine*>(object)) {
            return new AccessibleStatusLine(line);
        }
    }
    return nullptr;
}

} // namespace

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(DescribeStatusLine); });
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

bool CStatusLine::ShowsWholeText() const {
    const QRect area = contentsRect();
    const QRect needed =
        QFontMetrics(font()).boundingRect(area, static_cast<int>(alignment()) | Qt::TextWordWrap, text());
    return area.contains(needed);
}

} // namespace orvane
