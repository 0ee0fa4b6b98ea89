#include "lumioui_app.h"

#include "cloudclient/dialogs/login_dlg.h"
#include "cloudclient/dialogs/lumioui_dlg.h"
#include "cloudclient/settings_store.h"
#include "cloudclient/startup.h"

namespace orvane {

int CLumioUIApp::InitInstance(const std::string& commandLine) {
    const std::string key = GetSetting(kSettingsSection, "USERNAME");
    if (ChooseStartupDialog(commandLine, key) == StartupDialog::Send) {
        CLumioUIDlg dialog(commandLine, key);
        dialog.exec();
        return 0;
    }
    // A print job that arrives before any key is stored is not sent: the
    // user signs in and prints again.
    CLumioUILoginDlg dialog;
    dialog.m_commandLine = commandLine;
    dialog.exec();
    return 0;
}

} // namespace orvane
