// LumioUI: the cloud fax client a print job starts.
#include "cloudclient/account.h"
#include "cloudclient/dialogs/lumioui_app.h"
#include "cloudclient/settings_store.h"
#include "cloudclient/startup.h"
#include "platform/command_line.h"
#include "platform/qt/qt_blocking_work.h"
#include "platform/qt/qt_message_service.h"
#include "platform/qt/termination.h"

#include <QApplication>

int main(int argc, char** argv) {
    const std::string commandLine = orvane::CommandLineFromArgv(argc, argv);

    // An installer's "/KEY=" signs in without any window (and without a
    // display), whatever the outcome. The stored key is looked up (a round
    // trip to the keyring) only then: the application looks it up itself.
    if (const auto silentKey = orvane::SilentSignInKey(commandLine)) {
        const std::string key = orvane::GetSetting(orvane::kSettingsSection, "USERNAME");
        if (orvane::ChooseStartupDialog(commandLine, key) == orvane::StartupDialog::SignIn) {
            orvane::SignIn(*silentKey, true);
            return 0;
        }
    }

    QApplication application(argc, argv);
    orvane::InstallQtPlatform();
    orvane::InstallQtBlockingWorkRunner();
    orvane::QuitEventLoopsOnTermination();
    return orvane::CLumioUIApp().InitInstance(commandLine);
}
