/*
 * Offers the update through the desktop's notification service on the session bus. Show and Tell
 * both go through Notify, which keeps one notification and replaces its content by passing back
 * the id the service gave last. The same id picks this program's signals out of those the service
 * sends, and 0 means that there is nothing to replace.
 */
#include "updater/dialogs/update_offer.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace orvane {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kProgramName = "Tidewatch";
constexpr const char* kIconName = "orvane-tidewatch";
constexpr const char* kDesktopEntry = "orvane-tidewatch";
constexpr const char* kSummary = "Orvane print driver update";
// A click on the notification itself installs, as the action does.
constexpr const char* kDefaultAction = "default";
constexpr const char* kInstallAction = "install";
// Stays until the user acts on it: an update is not a passing event.
constexpr int kNeverExpires = 0;
constexpr unsigned char kNormalUrgency = 1;
constexpr int kBusPatienceMs = 5000;

} // namespace

CUpdateOffer::CUpdateOffer(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The slots are found by their signature text, so a change to their parameters in the header
    // has to be repeated here.
    bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(OnClosed(uint, uint)));
}

bool CUpdateOffer::Show(const QString& body, const QString& action) {
    return Notify(body, action);
}

bool CUpdateOffer::Tell(const QString& body) {
    return Notify(body, {});
}

bool CUpdateOffer::Notify(const QString& body, const QString& action) {
    QDBusInterface notifications(kService, kPath, kInterface, QDBusConnection::sessionBus());
    if (!notifications.isValid()) {
        return false;
    }
    // The call below blocks its thread, for at most these 5 seconds when the service does not
    // answer.
    notifications.setTimeout(kBusPatienceMs);
    QStringList actions;
    if (!action.isEmpty()) {
        // The list is flat, each key followed by its label: "Install" gives default, Install,
        // install, Install.
        actions = {kDefaultAction, action, kInstallAction, action};
    }
    QVariantMap hints;
    hints.insert("desktop-entry", QString(kDesktopEntry));
    // The service expects a byte here; a plain int would travel as another D-Bus type.
    hints.insert("urgency", QVariant::fromValue(kNormalUrgency));
    const QDBusReply<uint> reply =
        notifications.call("Notify", QString(kProgramName), m_id, QString(kIconName), QString(kSummary), body,
                           actions, hints, kNeverExpires);
    if (!reply.isValid()) {
        return false;
    }
    // The service may answer with a new id, for instance when the old notification is gone.
    m_id = reply.value();
    return true;
}

void CUpdateOffer::OnActionInvoked(uint id, const QString& action) {
    if (id == m_id && (action == kInstallAction || action == kDefaultAction)) {
        emit installChosen();
    }
}

void CUpdateOffer::OnClosed(uint id, uint) {
    if (id == m_id) {
        // Makes the next Notify open a new notification instead of naming a closed one.
        m_id = 0;
    }
}

} // namespace orvane
