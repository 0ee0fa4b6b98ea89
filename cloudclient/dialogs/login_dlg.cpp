/*
 * Asks for the application key and closes with Accepted only once SignIn reports success. The
 * constructor builds the controls from a table, fills in the stored key and connects the buttons;
 * OnSignIn then does the check and leaves the key in m_key for the caller. The version caption and
 * the window placement are free functions, which the send window uses as well.
 */
#include "login_dlg.h"

#include "cloudclient/account.h"
#include "cloudclient/dialogs/dialog_controls.h"
#include "cloudclient/settings_store.h"
#include "cloudclient/text_file.h"
#include "controls/control_rows.h"
#include "controls/gdipbutton.h"
#include "controls/resource_paths.h"
#include "platform/install_folder.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace orvane {

namespace {

constexpr int kApplicationIcon = 128;
constexpr int kRaiseAboveMiddle = 20;
constexpr int kMediumWeight = 500;

constexpr QRgb kBlack = qRgb(0, 0, 0);
using L = CLumioUILoginDlg;

// The caption has no text here because it holds the version, which the constructor reads at run
// time.
const ControlRow kLoginControls[] = {
    StaticText(L::kCaptionText, {25, 8, 250, 22}, {kFaceSegoeUi, 12, kMediumWeight}, nullptr, kBlack),
    StaticText(L::kHeading, {96, 160, 480, 38}, {kFaceSegoeUi, 20, kMediumWeight}, "Please enter app key",
               kBlack),
    StaticText(L::kKeyLabel, {102, 233, 200, 24}, {kFaceSegoeUi, 13, kMediumWeight}, "AUTHORIZATION KEY",
               kBlack),
    Named(Control(L::kKeyField, ControlKind::PasswordEdit, {108, 263, 348, 38},
                  {kFaceSegoeUi, 14, kMediumWeight}),
          "Application key", "The key that lets this computer send faxes through your account"),
    Named(ImageButton(L::kSignIn, {202, 472, 160, 40}, {153, 152, 151}), "Sign in",
          "Checks the key with the fax service and keeps it"),
    Named(WindowButton(L::kMinimise, {496, 12, 12, 12}, {145, 155, 154}), "Minimise", "Minimises the window"),
    Named(WindowButton(L::kClose, {533, 12, 12, 12}, {150, 149, 148}), "Close",
          "Closes the window without signing in"),
};

} // namespace

std::string VersionCaption() {
    return "Orvane v" + ReadTextFile(GetInstallFolder() + "Version.txt");
}

void FixAndPlaceAboveMiddle(QWidget* window, int width, int height) {
    window->setFixedSize(width, height);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the window's own size stands in for the work area.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, width, height);
    // On a work area of 1920 by 1040 at the origin, a window of 565 by 532 lands at x = 1355 / 2 =
    // 677 and y = 508 / 2 - 20 = 234.
    window->setGeometry(area.x() + (area.width() - width) / 2,
                        area.y() + (area.height() - height) / 2 - kRaiseAboveMiddle, width, height);
}

CLumioUILoginDlg::CLumioUILoginDlg(QWidget* parent) : CBitmapDialog(parent) {
    MakeCaptionless(this);
    setWindowIcon(QIcon(ResourcePath(kApplicationIcon, kResourceIcon)));
    setWindowTitle(QString::fromStdString(VersionCaption()));
    FixAndPlaceAboveMiddle(this, kWidth, kHeight);
    SetBitmap(kBackgroundBitmap);
    SetDragByBody(true);
    // The controls must exist before the lookups below, which use their pointers without a check.
    CreateDialogControls(this, kLoginControls);
    FindControl<QLabel>(this, kCaptionText)->setText(QString::fromStdString(VersionCaption()));

    auto* keyField = FindControl<QLineEdit>(this, kKeyField);
    // Set before textChanged is connected, so filling in the stored key does not run the handler
    // below.
    keyField->setText(QString::fromStdString(GetSetting(kSettingsSection, "USERNAME")));
    auto* signIn = FindControl<CGdipButton>(this, kSignIn);
    signIn->setDefault(true);
    connect(signIn, &QPushButton::clicked, this, &CLumioUILoginDlg::OnSignIn);
    connect(keyField, &QLineEdit::textChanged, signIn, [signIn] { signIn->setEnabled(true); });
    connect(FindControl<CGdipButton>(this, kMinimise), &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(FindControl<CGdipButton>(this, kClose), &QPushButton::clicked, this, &QDialog::reject);
}

// A spontaneous show comes from the window system, for instance when a minimised window is
// restored. Only a show by the program itself brings the window to the front.
void CLumioUILoginDlg::showEvent(QShowEvent* event) {
    CBitmapDialog::showEvent(event);
    // Started by an installer or from the send window, it must not open
    // behind other windows where the user would never find it.
    if (!event->spontaneous()) {
        raise();
        activateWindow();
    }
}

void CLumioUILoginDlg::OnSignIn() {
    const std::string key = FindControl<QLineEdit>(this, kKeyField)->text().toStdString();
    // On any other outcome the window stays open with the typed text in place and m_key untouched,
    // so the user can try again.
    if (SignIn(key, m_silent) != SignInOutcome::SignedIn) {
        return;
    }
    m_key = key;
    accept();
}

} // namespace orvane
