// Walks LumioUI's real windows through a print job on the offscreen platform,
// with the substitute service answering (ORVANE_API_BASE, ORVANE_CA_FILE and
// a private XDG_CONFIG_HOME are set by the caller), and saves a picture of
// every view.
//
// lumioui_walkthrough screenshots <output folder> <print job> [<key>]
//     the sign-in window, then the send window's views; nothing is sent
// lumioui_walkthrough send <output folder> <print job> [<key>]
//     types a number, adds it, turns the cover page on and sends; exits 0
//     only when the service accepted the fax
#include "cloudclient/account.h"
#include "cloudclient/contacts.h"
#include "cloudclient/dialogs/con_container.h"
#include "cloudclient/dialogs/contacts_dlg.h"
#include "cloudclient/dialogs/login_dlg.h"
#include "cloudclient/dialogs/lumioui_dlg.h"
#include "cloudclient/dialogs/masked_number_edit.h"
#include "controls/control_table.h"
#include "platform/command_line.h"
#include "platform/message_service.h"
#include "platform/qt/qt_blocking_work.h"
#include "tools/window_pictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>

namespace {

using orvane::tools::Save;
using orvane::tools::SaveNow;
using orvane::tools::Settle;

using orvane::CLumioUIDlg;

void Type(QWidget* dialog, int id, const QString& text) {
    QWidget* control = orvane::FindControlWidget(dialog, id);
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() - 4, control->height() / 2));
    QTest::keyClicks(control, text);
}

void Click(QWidget* dialog, int id) {
    QWidget* control = orvane::FindControlWidget(dialog, id);
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

// The window with its open country menu drawn where it pops up.
bool SaveWithMenu(CLumioUIDlg* dialog, const QString& folder, const QString& name) {
    Settle();
    QMenu* menu = dialog->countryMenu();
    QImage picture = dialog->grab().toImage();
    if (menu && menu->isVisible()) {
        const QPixmap menuPicture = menu->grab();
        const QPoint at = menu->pos() - dialog->pos();
        QImage canvas(
            picture.size().expandedTo(QSize(at.x() + menuPicture.width(), at.y() + menuPicture.height())),
            QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.drawImage(0, 0, picture);
        painter.drawPixmap(at, menuPicture);
        painter.end();
        picture = canvas;
    }
    const QString path = folder + "/" + name + ".png";
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

// The contacts window opened over the send window: an organisation's members
// hidden and shown again, and a few rows marked.
bool SaveContacts(CLumioUIDlg* send, const QString& folder) {
    orvane::CDlgContacts contacts(orvane::SeedContactSelection(send->recipients()), send);
    contacts.show();
    for (int position = 0; position < contacts.contactList()->RowCount(); ++position) {
        orvane::CDlgConContList* row = contacts.RowAt(position);
        if (orvane::HasMembers(row->contact().memberCount)) {
            Click(row, orvane::CDlgConContList::kHideMembers);
            Click(row, orvane::CDlgConContList::kShowMembers);
            break;
        }
    }
    for (int position : {0, 2}) {
        if (orvane::CDlgConContList* row = contacts.RowAt(position)) {
            row->ToggleMark();
        }
    }
    const bool saved = Save(&contacts, folder, "lumioui-contacts");
    contacts.reject();
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::string(argv[1]) != "screenshots" && std::string(argv[1]) != "send")) {
        std::fprintf(stderr,
                     "usage: lumioui_walkthrough screenshots|send <output folder> <print job> [<key>]\n");
        return 2;
    }
    QApplication application(argc, argv);
    orvane::InstallQtBlockingWorkRunner();
    orvane::MessageRecorder messages; // messages are printed, not shown
    orvane::InstallMessageService(&messages);
    const bool sending = std::string(argv[1]) == "send";
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const std::string job = argv[3];
    const std::string key = argc > 4 ? argv[4] : "demo-key-0002";
    std::filesystem::create_directories(folder.toStdString());
    bool ok = true;

    if (!sending) {
        orvane::CLumioUILoginDlg signIn;
        signIn.show();
        ok &= Save(&signIn, folder, "lumioui-sign-in");
        if (orvane::SignIn(key, true) != orvane::SignInOutcome::SignedIn) {
            std::fprintf(stderr, "the service did not accept %s\n", key.c_str());
            return 1;
        }
    }
    // The print driver hands the job over: the window deletes it when done.
    CLumioUIDlg dialog(orvane::JoinCommandLine({"-fromspooler", "-pages", "1", job}), key);
    dialog.show();
    // Before the event loop turns: the cover pages are still being fetched.
    ok &= SaveNow(&dialog, folder, "lumioui-loading");
    QElapsedTimer clock;
    clock.start();
    while (dialog.view() != CLumioUIDlg::View::Send && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    Type(&dialog, CLumioUIDlg::kNumberField, "6135550101");
    Click(&dialog, CLumioUIDlg::kAddNumber);
    Type(&dialog, CLumioUIDlg::kNumberField, "8195550177");
    Click(&dialog, CLumioUIDlg::kAddNumber);
    Type(&dialog, CLumioUIDlg::kNumberField, "41655");
    ok &= Save(&dialog, folder, "lumioui-send");
    if (!sending) {
        ok &= SaveContacts(&dialog, folder);
    }

    Click(&dialog, CLumioUIDlg::kCountryArrow);
    ok &= SaveWithMenu(&dialog, folder, "lumioui-country-menu");
    if (dialog.countryMenu()) {
        dialog.countryMenu()->close();
    }

    Click(&dialog, CLumioUIDlg::kAddCoverPage);
    Type(&dialog, CLumioUIDlg::kDeliverTo, "Dr. Maria Chen");
    Type(&dialog, CLumioUIDlg::kSubject, "Patient referral");
    Type(&dialog, CLumioUIDlg::kNotes, "Two pages follow. Please call on receipt.");
    ok &= Save(&dialog, folder, "lumioui-cover-page");
    if (sending) {
        orvane::FindControl<orvane::CMaskedNumberEdit>(&dialog, CLumioUIDlg::kNumberField)->SetEmpty();
        Click(&dialog, CLumioUIDlg::kSend);
        clock.restart();
        while (dialog.isVisible() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ok &= dialog.result() == QDialog::Accepted;
    }
    for (const auto& message : messages.shown) {
        std::printf("message \"%s\": %s\n", message.caption.c_str(), message.text.c_str());
    }
    return ok ? 0 : 1;
}
