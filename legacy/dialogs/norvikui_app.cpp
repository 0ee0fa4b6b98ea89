#include "norvikui_app.h"

#include "controls/control_table.h"
#include "legacy/dialogs/hand_off_to_window.h"
#include "legacy/dialogs/norvikui_dlg.h"
#include "legacy/trace.h"
#include "platform/command_line.h"
#include "platform/process_runner.h"
#include "platform/qt/qt_message_service.h"
#include "platform/qt/termination.h"

#include <QApplication>
#include <QListWidget>

#include <cstdlib>
#include <xcb/xcb.h>

namespace orvane {

namespace {

constexpr const char* kPlatformSetting = "QT_QPA_PLATFORM";
constexpr const char* kX11Platform = "xcb";

// The Qt platform this start would use: the first of the setting's list, ""
// for Qt's own choice.
std::string ChosenPlatform() {
    const char* setting = std::getenv(kPlatformSetting);
    const std::string platforms = setting ? setting : "";
    return platforms.substr(0, platforms.find(';'));
}

bool WaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

// Whether the X display Qt would open answers (a connection is opened and
// closed at once).
bool X11DisplayAnswers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// Qt ends the process when its platform cannot open a display; a first
// instance that could never show a window must end as one that has not
// taken its job, rather than be ended by Qt. Only
// the X11 platform, Qt's choice outside a Wayland session, is asked; other
// platforms need no display (offscreen) or are left to Qt.
bool DisplayCanBeOpened() {
    const std::string platform = ChosenPlatform();
    if (platform == kX11Platform || (platform.empty() && !WaylandSession())) {
        return X11DisplayAnswers();
    }
    return true;
}

} // namespace

int CNorvikUIApp::InitInstance(int& argc, char** argv) {
    // Taken before anything is started: no preview renderer or opener keeps
    // it. A later start closes it by ending once its job was acknowledged
    // (or given up); the first instance once its window lists its own job.
    FileDescriptor ready = TakeReadyDescriptor();
    const std::string commandLine = CommandLineFromArgv(argc, argv);
    // A later start hands over its whole command line, program first.
    const std::string handOffLine = CommandLineWithProgram(argv[0], argc, argv);
    // Hand-offs that arrive before the window exists wait in its thread's
    // queue for the event loop (each at most HandOffToWindow::kWindowPatience;
    // a later start tries again).
    QObject windowThread;
    HandOffToWindow instance(&windowThread, [this](const std::string& line) { return OnHandOff(line); });
    if (!instance.ClaimInstance(kInstanceName, handOffLine)) {
        // Given up (traced): whoever started this start keeps its job.
        return instance.HandOffFailed() ? kHandOffFailedExitCode : 0;
    }
    // Only the first instance needs the display. Nothing was acknowledged
    // yet (that takes the window): without a display the hand-offs waiting
    // now stay with their later starts, and this job with whoever started
    // this one.
    if (!DisplayCanBeOpened()) {
        instance.ReleaseInstance();
        NorvikTrace("no display can be opened; this print job could not be shown; the print job waits");
        return kHandOffFailedExitCode;
    }
    QApplication application(argc, argv);
    InstallQtPlatform();
    QuitEventLoopsOnTermination();
    CNorvikUIDlg dialog(commandLine);
    m_mainWindow = &dialog;
    TraceNewlyListedDocuments();
    // The window lists this start's job and the listener takes hand-offs:
    // whoever started this start may start the next one, whose job then
    // comes after this one in the list.
    ready.Reset();
    // A closing window takes nothing more: what arrives from now on stays
    // with its later start, which opens a window of its own once this one
    // has gone.
    QObject::connect(&dialog, &QDialog::finished, &windowThread,
                     [&instance] { instance.StopTakingHandOffs(); });
    dialog.exec();
    m_mainWindow = nullptr;
    // From here a new start becomes the first instance itself.
    instance.ReleaseInstance();
    return 0;
}

bool CNorvikUIApp::OnHandOff(const std::string& commandLine) {
    if (!m_mainWindow || !m_mainWindow->isVisible()) {
        return false;
    }
    m_mainWindow->AcceptCommandLine(commandLine);
    TraceNewlyListedDocuments();
    return true;
}

// Read back from the window's own list, row by row as they were added, so
// that the trace shows what the user sees, in that order.
void CNorvikUIApp::TraceNewlyListedDocuments() {
    const auto* list = FindControl<QListWidget>(m_mainWindow.data(), CNorvikUIDlg::kDocuments);
    if (!list) {
        return;
    }
    for (; m_listedDocuments < list->count(); ++m_listedDocuments) {
        NorvikDebugTrace("the window lists document " + std::to_string(m_listedDocuments + 1) + ": " +
                         list->item(m_listedDocuments)->text().toStdString());
    }
}

} // namespace orvane
