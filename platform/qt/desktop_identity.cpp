#include "platform/qt/desktop_identity.h"

#include <QGuiApplication>

#include <cstring>

namespace orvane {

namespace {

struct Launcher {
    const char* program;
    const char* desktopFile;
};

// The X11 window class is the program's name, which the desktop files name
// as their StartupWMClass.
constexpr Launcher kLaunchers[] = {
    {"lumioui", "orvane-lumioui"},
    {"norvikui", "norvik-norvikui"},
    {"tidewatch", "orvane-tidewatch"},
};

// The desktop file (without ".desktop") of a program; "" for one that has
// none.
const char* DesktopFileOf(const char* program) {
    for (const Launcher& launcher : kLaunchers) {
        if (std::strcmp(launcher.program, program) == 0) {
            return launcher.desktopFile;
        }
    }
    return "";
}

} // namespace

void TieWindowsToLauncher() {
    const QByteArray program = QCoreApplication::applicationName().toUtf8();
    const char* desktopFile = DesktopFileOf(program.constData());
    if (*desktopFile) {
        QGuiApplication::setDesktopFileName(QString::fromUtf8(desktopFile));
    }
}

} // namespace orvane
