/*
 * Writes widgets to PNG files. Save runs the event loop through Settle before SaveNow grabs the
 * window, so SaveNow on its own catches a state that waiting events would change.
 */
#include "window_pictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>

namespace orvane::tools {

void Settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    // Checked between passes, so a slow event handler can stretch the wait beyond ms.
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool SaveNow(QWidget* window, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name + ".png";
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

bool Save(QWidget* window, const QString& folder, const QString& name) {
    Settle();
    return SaveNow(window, folder, name);
}

} // namespace orvane::tools
