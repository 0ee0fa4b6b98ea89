#include "controls/drop_down_list.h"

#include "controls/accessible_interface.h"
#include "controls/screen_reader_names.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

namespace orvane {

namespace {

// What a screen reader finds of the list: its name, its chosen item as the
// value, the open list as its one child, and opening and closing as actions.
class AccessibleDropDownList : public QAccessibleWidget {
public:
    explicit AccessibleDropDownList(CDropDownList* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return AccessibleNameOr(list(), list()->currentText());
        }
        if (kind == QAccessible::Value) {
            return list()->currentText();
        }
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return 1; }

    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = list()->view()->isVisible();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            if (list()->view()->isVisible()) {
                list()->hidePopup();
            } else {
                list()->showPopup();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    CDropDownList* list() const { return static_cast<CDropDownList*>(object()); }
};

} // namespace

CDropDownList::CDropDownList(QWidget* parent) : QComboBox(parent) {
    InstallAccessibleInterface<CDropDownList, AccessibleDropDownList>();
}

void CDropDownList::showPopup() {
    const QString name = accessibleName();
    view()->setAccessibleName(name);
    // The open list lies in a window of its own, above the dialog.
    view()->window()->setAccessibleName(name);
    NameScrollBarsAfter(view(), name);
    QComboBox::showPopup();
}

} // namespace orvane
