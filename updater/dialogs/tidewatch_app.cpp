#include "tidewatch_app.h"

#include "platform/qt/qt_message_service.h"
#include "platform/qt/termination.h"
#include "updater/dialogs/tidewatch_dlg.h"

#include "updater/publisher_trust.h"
#include "updater/version_record.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace orvane {

namespace {

constexpr const char* kVersionOption = "--version";
constexpr const char* kOwnProgramFile = "/proc/self/exe";

// "Tidewatch 1.0.11", and whether this build trusts only the development
// publisher.
void PrintVersion() {
    const std::string text = "Tidewatch " + GetFileVersionString(kOwnProgramFile) + BuildKindSuffix() + "\n";
    std::fputs(text.c_str(), stdout);
}

} // namespace

int CTidewatchApp::InitInstance(int& argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kVersionOption) == 0) {
        PrintVersion();
        return 0;
    }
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
