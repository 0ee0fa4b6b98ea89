/*
 * Runs an unseen dialog that checks once for an update, offers it and carries out the download.
 * The offer goes to a desktop notification on Wayland and otherwise, or when that fails, to the
 * sliding notice. Either answer arrives as a posted WM_START_DOWNLOAD, which event() hands to
 * OnStartDownload. The download then blocks the GUI thread, so its callbacks process events
 * themselves to keep the notice painted. When it returns, the failure text becomes a new offer,
 * and acting on that starts the same path again.
 */
#include "tidewatch_dlg.h"

#include "controls/fonts.h"
#include "controls/resource_paths.h"
#include "updater/auto_updater.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>

namespace orvane {

namespace {

constexpr int kIconId = 128;
constexpr const char* kCaptionFace = "Arial";
constexpr int kCaptionPoints = 9;
const QColor kCaptionColour{0, 0, 0};
const QColor kHoverCaptionColour{0, 0, 200};
constexpr QPoint kOutOfSight{-1000, -1000};
constexpr const char* kDownloadingText = "Downloading the update...";
constexpr const char* kStartingText = "Starting the installer...";
constexpr const char* kOfferText = "A new version of the Orvane print driver is available.";
constexpr const char* kInstallAction = "Install";
constexpr const char* kTryAgainAction = "Try again";
constexpr const char* kWaylandPlatform = "wayland";
constexpr int kPercent = 100;

// Without a known size only the amount is given: 1536 bytes read "(1 KB)". Otherwise the
// multiplication comes before the whole-number division, so 3000000 of 4000000 gives 75 and not 0.
QString ProgressText(std::uint64_t received, std::int64_t total) {
    if (total <= 0) {
        return QString("%1 (%2 KB)").arg(kDownloadingText).arg(received / 1024);
    }
    return QString("%1 %2%")
        .arg(kDownloadingText)
        .arg(received * kPercent / static_cast<std::uint64_t>(total));
}

// Waits while the window keeps painting and its timers run; the user's input
// waits until the work is done.
void PaintingWait(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

CTidewatchDlg::CTidewatchDlg() : QDialog(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    // The notice belongs to this window: the window's modal loop would
    // otherwise keep the user's clicks from it.
    m_notifier.setParent(this, m_notifier.windowFlags());
    m_notifier.SetParentWindow(this);
    m_notifier.SetSkin(kSkinId);
    QFont caption(kCaptionFace, kCaptionPoints, QFont::Normal, false);
    caption.setUnderline(false);
    QFont hover = caption;
    hover.setUnderline(true);
    m_notifier.SetCaptionFonts(caption, hover);
    m_notifier.SetCaptionColours(kCaptionColour, kHoverCaptionColour);
    // Has to follow SetSkin, which resets the caption rectangle to the whole picture.
    m_notifier.SetCaptionRect(kCaptionRect);
    setWindowIcon(QIcon(ResourcePath(kIconId, kResourceIcon)));

    // Running, but never on the screen and never in the taskbar.
    setAttribute(Qt::WA_DontShowOnScreen);
    setGeometry(QRect(kOutOfSight, QSize(0, 0)));

    m_updateCheck.setSingleShot(true);
    m_updateCheck.setInterval(kUpdateCheckMs);
    connect(&m_updateCheck, &QTimer::timeout, this, [this] { OnUpdateCheck(); });
    m_updateCheck.start();
    // Posting instead of calling lets the D-Bus slot return before the long download begins, and
    // gives both kinds of offer the same way in.
    connect(&m_offer, &CUpdateOffer::installChosen, this,
            [this] { QCoreApplication::postEvent(this, new QEvent(WM_START_DOWNLOAD)); });
}

// This is the name of Qt's platform plugin. Under XWayland it is "xcb", so such a run uses the
// notice window.
bool CTidewatchDlg::OffersThroughNotifications() const {
    return QGuiApplication::platformName() == QLatin1String(kWaylandPlatform);
}

void CTidewatchDlg::OnUpdateCheck() {
    m_updateCheck.stop();
    CAutoUpdater updater;
    // Any other result, a failed check included, ends quietly, and the timer is not started again
    // in this run.
    if (updater.CheckForUpdate() != UpdateAvailable) {
        return;
    }
    // Without a notification service the notice is still better than
    // nothing.
    if (!OffersThroughNotifications() || !m_offer.Show(kOfferText, kInstallAction)) {
        m_notifier.Show();
    }
}

// A failed Tell is ignored: this text only reports progress and asks nothing of the user.
void CTidewatchDlg::ShowWork(const QString& text) {
    if (OffersThroughNotifications()) {
        m_offer.Tell(text);
    }
}

void CTidewatchDlg::ShowFailure(const QString& text) {
    // The reason stays in view, so that a failure is never only in a log;
    // acting on it tries again.
    if (!OffersThroughNotifications() || !m_offer.Show(text, kTryAgainAction)) {
        m_notifier.Show(text);
    }
}

void CTidewatchDlg::OnStartDownload() {
    CAutoUpdater updater;
    // Changes what the notice draws but does not open it, so it has no visible effect while the
    // offer is a notification.
    m_notifier.ShowWork(kDownloadingText);
    ShowWork(kDownloadingText);
    updater.SetProgressListener([this](std::uint64_t received, std::int64_t total) {
        // Progress goes to the notice alone; the notification gets just the two fixed texts, which
        // spares a blocking D-Bus call per report.
        m_notifier.ShowWork(ProgressText(received, total),
                            total > 0 ? std::optional<double>(static_cast<double>(received) / total)
                                      : std::nullopt);
        // Lets timers and repaints run while the download holds this thread. Clicks and keys are
        // held back until later, not dropped.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    updater.SetExitWait([this](int milliseconds) {
        m_notifier.ShowWork(kStartingText);
        ShowWork(kStartingText);
        PaintingWait(milliseconds);
    });
    m_lastDownloadResult = updater.DownloadAndInstall();
    // Has to come before ShowFailure, because the notice draws no caption while work text is set.
    m_notifier.EndWork();
    ShowFailure(QString::fromStdString(updater.FailureText()));
}

bool CTidewatchDlg::event(QEvent* event) {
    if (event->type() == WM_START_DOWNLOAD) {
        OnStartDownload();
        return true;
    }
    return QDialog::event(event);
}

} // namespace orvane
