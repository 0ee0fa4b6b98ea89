#include "norvikui_app.h"

#include "legacy/dialogs/hand_off_to_window.h"
#include "legacy/dialogs/norvikui_dlg.h"
#include "legacy/trace.h"
#include "platform/command_line.h"
#include "platform/qt/qt_message_service.h"
#include "platform/qt/termination.h"

#include <QApplication>

namespace orvane {

namespace {

constexpr int kHandOffFailedExitCode = 3;

} // namespace

int CNorvikUIApp::InitInstance(int& argc, char** argv) {
    const std::string commandLine = CommandLineFromArgv(argc, argv);
    // A later start hands over its whole command line, program first.
    const std::string handOffLine = CommandLineWithProgram(argv[0], argc, argv);
    // Hand-offs that arrive before the window exists wait in its thread's
    // queue for the event loop.
    QObject windowThread;
    HandOffToWindow instance(&windowThread, [this](const std::string& line) { OnHandOff(line); });
    if (!instance.ClaimInstance(kInstanceName, handOffLine)) {
        if (instance.HandOffFailed()) {
            NorvikTrace("the running NorvikUI did not take this print job");
            return kHandOffFailedExitCode;
        }
        return 0;
    }
    QApplication application(argc, argv);
    InstallQtPlatform();
    QuitEventLoopsOnTermination();
    CNorvikUIDlg dialog(commandLine);
    m_mainWindow = &dialog;
    dialog.exec();
    m_mainWindow = nullptr;
    // From here a new start becomes the first instance itself.
    instance.ReleaseInstance();
    return 0;
}

void CNorvikUIApp::OnHandOff(const std::string& commandLine) {
    if (m_mainWindow) {
        m_mainWindow->AcceptCommandLine(commandLine);
    }
}

} // namespace orvane
