#pragma once

#include "updater/dialogs/taskbar_notifier.h"
#include "updater/dialogs/update_offer.h"

#include <QDialog>
#include <QTimer>

namespace orvane {

// Tidewatch's window, never seen: no taskbar entry, nothing on the screen.
// Three seconds after it starts it asks the service once whether a newer
// print driver exists and, if so, slides in the notice; the notice's click
// comes back here as WM_START_DOWNLOAD and downloads the update.
class CTidewatchDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDT_UPDATE_CHECK = 2;
    static constexpr int kUpdateCheckMs = 3000;
    static constexpr int kSkinId = 129;
    static constexpr QRect kCaptionRect{10, 60, 172, 42};

    CTidewatchDlg();

    // The timer's tick: the one check of this run.
    void OnUpdateCheck();
    // WM_START_DOWNLOAD: downloads and starts the installer; the process
    // ends there on success. On failure the notice stays and tells why.
    void OnStartDownload();

    // What the last download and start came to: 0 when none was tried, else
    // CAutoUpdater's failure code. Tidewatch ends with it, so that a run in
    // which an update was asked for but never started ends as a failure.
    int LastDownloadResult() const { return m_lastDownloadResult; }

protected:
    bool event(QEvent* event) override;

private:
    // Whether the offer goes to the desktop's notifications rather than to
    // the notice window: in a native Wayland session, where a window can
    // neither place itself nor keep from taking the keyboard.
    bool OffersThroughNotifications() const;
    // The work's state, where the user sees it.
    void ShowWork(const QString& text);
    void ShowFailure(const QString& text);

    CTaskbarNotifier m_notifier;
    CUpdateOffer m_offer;
    QTimer m_updateCheck;
    int m_lastDownloadResult = 0;
};

} // namespace orvane
