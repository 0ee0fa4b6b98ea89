// LumioUI: the cloud fax client a print job starts.
#include "cloudclient/account.h"
#include "cloudclient/dialogs/lumioui_app.h"
#include "platform/command_line.h"
#include "platform/process_runner.h"
#include "platform/qt/qt_blocking_work.h"
#include "platform/qt/qt_message_service.h"
#include "platform/qt/termination.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    // Taken before Ghostscript or an opener is started, so that none keeps
    // it open.
    orvane::FileDescriptor ready = orvane::TakeReadyDescriptor();
    const std::string commandLine = orvane::CommandLineFromArgv(argc, argv);

    // An installer's "/KEY=" signs in without any window (and without a
    // display), whatever key is stored already: a key the service accepts
    // replaces it, so an installer can hand over a new key. Installers read
    // the exit status as "ran", not as the outcome, which goes to stderr.
    if (const auto silentKey = orvane::SilentSignInKey(commandLine)) {
        orvane::SignIn(*silentKey, true);
        return 0;
    }

    QApplication application(argc, argv);
    orvane::InstallQtPlatform();
    orvane::InstallQtBlockingWorkRunner();
    orvane::QuitEventLoopsOnTermination();
    // The first turn of the event loop is the window's, made with the print
    // job: the print agent may start the next LumioUI from then on.
    QTimer::singleShot(0, [&ready] { ready.Reset(); });
    return orvane::CLumioUIApp().InitInstance(commandLine);
}
