#pragma once

#include <QPointer>

#include <string>

namespace orvane {

class CNorvikUIDlg;

// NorvikUI's start: the first start in a user's graphical session shows the
// send window and gathers every later start's print job into it; a later
// start hands its command line over and ends without a window.
class CNorvikUIApp {
public:
    static constexpr const char* kInstanceName = "E435FC13-82C1-4f80-97C5-006FF4A4E302";
    // The exit code of a start whose print job was not handed over (no
    // running NorvikUI answered, or no display): whoever started it keeps
    // the job and may start it again. The print agent knows it by number.
    static constexpr int kHandOffFailedExitCode = 3;

    // Claims the session's instance first, so that a later start needs no
    // display; only the first start checks that its display can be opened,
    // makes the QApplication (from argc and argv) and runs the window.
    // Returns the process's exit code.
    int InitInstance(int& argc, char** argv);

    // On the window thread, for each handed-over command line: true when
    // the window took it (it is open, not closing).
    bool OnHandOff(const std::string& commandLine);

private:
    // Traces each row the window's documents list gained since the last
    // call (with ORVANE_DEBUG=1).
    void TraceNewlyListedDocuments();

    QPointer<CNorvikUIDlg> m_mainWindow;
    int m_listedDocuments = 0;
};

} // namespace orvane
