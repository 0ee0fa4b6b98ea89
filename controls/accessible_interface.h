#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

#include <mutex>

namespace orvane {

// How a control class of ours describes itself to screen readers instead of
// Qt's description of its base class: `Interface` is made from a `Widget*`
// for every widget of exactly that class.
template <typename Widget, typename Interface>
QAccessibleInterface* DescribeWith(const QString& className, QObject* object) {
    if (className != QLatin1String(Widget::staticMetaObject.className())) {
        return nullptr;
    }
    auto* widget = qobject_cast<Widget*>(object);
    return widget ? new Interface(widget) : nullptr;
}

// Installs that description once per program; each control's constructor
// calls it, so that no window depends on a program's start-up to be read.
template <typename Widget, typename Interface> void InstallAccessibleInterface() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&DescribeWith<Widget, Interface>); });
}

// The name a screen reader says: the control's own, else `fallback` (its
// text, its value).
inline QString AccessibleNameOr(const QWidget* widget, const QString& fallback) {
    const QString name = widget->accessibleName();
    return name.isEmpty() ? fallback : name;
}

} // namespace orvane
