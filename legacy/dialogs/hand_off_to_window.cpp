#include "hand_off_to_window.h"

#include <QMetaObject>

namespace orvane {

HandOffToWindow::HandOffToWindow(QObject* context, Acceptor accept)
    : context_(context), accept_(std::move(accept)) {}

HandOffToWindow::~HandOffToWindow() {
    // The listener must be gone before the members it uses.
    ReleaseInstance();
}

void HandOffToWindow::OnHandOff(const std::string& commandLine) {
    QObject* context = context_.data();
    if (!context) {
        return;
    }
    // Queued events keep their order; the later start is acknowledged once
    // its command line is queued, not when the window has dealt with it.
    const Acceptor accept = accept_;
    QMetaObject::invokeMethod(
        context, [accept, commandLine] { accept(commandLine); }, Qt::QueuedConnection);
}

} // namespace orvane
