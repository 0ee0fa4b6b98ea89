#include "tidewatch_app.h"

#include "platform/qt/qt_message_service.h"
#include "platform/qt/termination.h"
#include "updater/dialogs/tidewatch_dlg.h"

#include "updater/publisher_trust.h"
#include "updater/version_record.h"

#include <QApplication>

namespace orvane {

namespace {

constexpr const char* kOwnProgramFile = "/proc/self/exe";

} // namespace

std::string TidewatchVersionLine() {
    return "Tidewatch " + GetFileVersionString(kOwnProgramFile) + BuildKindSuffix() + "\n";
}

int CTidewatchApp::InitInstance(int& argc, char** argv) {
    QApplication application(argc, argv);
    // Closing the notice must not end the program: only the hidden window
    // ending does.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtPlatform();
    QuitEventLoopsOnTermination();
    CTidewatchDlg dialog;
    dialog.exec();
    return dialog.LastDownloadResult();
}

} // namespace orvane
