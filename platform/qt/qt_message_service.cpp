/*
 * Turns a platform-neutral message request into a modal Qt dialog, and the button pressed back
 * into a platform-neutral answer. Show maps icon and buttons on the way in, blocks in the dialog's
 * own event loop, and maps the result on the way out. InstallQtPlatform registers one such service
 * for the process and hooks up the wait cursor.
 */
#include "qt_message_service.h"

#include "platform/qt/desktop_identity.h"
#include "platform/wait_cursor.h"

#include <QApplication>
#include <QMessageBox>

namespace orvane {

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// YesNoDefaultNo gives the same buttons as YesNo; Show makes No the default afterwards, so the two
// differ only in what Enter presses.
QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoDefaultNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

MessageAnswer FromQtButton(int button) {
    switch (button) {
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        return MessageAnswer::Ok;
    }
}

} // namespace

MessageAnswer QtMessageService::Show(const MessageRequest& request) {
    QMessageBox box(ToQtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), ToQtButtons(request.buttons),
                    QApplication::activeWindow());
    // Messages often carry a service's own words: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    if (request.buttons == MessageButtons::YesNoDefaultNo) {
        box.setDefaultButton(QMessageBox::No);
    }
    return FromQtButton(box.exec());
}

void InstallQtPlatform() {
    TieWindowsToLauncher();
    // Static because its address is handed on, so it has to outlive this call.
    static QtMessageService service;
    InstallMessageService(&service);
    // Qt keeps override cursors on a stack, so each set needs its own restore.
    SetWaitCursorHooks([] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                       [] { QApplication::restoreOverrideCursor(); });
}

} // namespace orvane
