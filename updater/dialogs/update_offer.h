#pragma once

#include <QObject>
#include <QString>

namespace orvane {

// The update offered as a desktop notification with an "Install" action,
// for sessions where the notice window can neither place itself at the
// screen's edge nor keep from taking the keyboard (native Wayland): the
// desktop's notification service shows it where it shows every
// notification, and the program the user types in keeps the keyboard. The
// offer stays until the user acts on it or closes it.
class CUpdateOffer final : public QObject {
    Q_OBJECT

public:
    explicit CUpdateOffer(QObject* parent = nullptr);

    // Shows `body` with the action `action` (the one shown before is
    // replaced); false when no notification service took it.
    bool Show(const QString& body, const QString& action);
    // Shows `body` without an action, in place of the offer.
    bool Tell(const QString& body);

signals:
    void installChosen();

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    bool Notify(const QString& body, const QString& action);

    uint m_id = 0;
};

} // namespace orvane
