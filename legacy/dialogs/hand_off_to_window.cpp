#include "hand_off_to_window.h"

#include <QMetaObject>

namespace orvane {

// Where one hand-off stands; Accepting lasts while `accept` runs, unlocked,
// so that the window may do anything meanwhile (StopTakingHandOffs too).
struct HandOffToWindow::Pending {
    enum class State { Waiting, Accepting, Taken, NotTaken };
    State state = State::Waiting;
};

HandOffToWindow::HandOffToWindow(QObject* context, Acceptor accept)
    : context_(context), accept_(std::move(accept)) {}

HandOffToWindow::~HandOffToWindow() {
    // The listener must be gone before the members it uses.
    ReleaseInstance();
}

void HandOffToWindow::StopTakingHandOffs() {
    const std::lock_guard lock(decisions_->mutex);
    decisions_->closing = true;
    if (pending_ && pending_->state == Pending::State::Waiting) {
        pending_->state = Pending::State::NotTaken;
    }
    decisions_->decided.notify_all();
}

bool HandOffToWindow::OnHandOff(const std::string& commandLine) {
    using State = Pending::State;
    QObject* context = context_.data();
    const auto pending = std::make_shared<Pending>();
    std::unique_lock lock(decisions_->mutex);
    if (!context || decisions_->closing) {
        return false;
    }
    pending_ = pending;
    lock.unlock();

    // Queued events keep their order.
    const Acceptor accept = accept_;
    const std::shared_ptr<Decisions> decisions = decisions_;
    QMetaObject::invokeMethod(
        context,
        [accept, decisions, pending, commandLine] {
            std::unique_lock windowLock(decisions->mutex);
            if (pending->state != State::Waiting) {
                return; // given up: the later start keeps its line
            }
            pending->state = State::Accepting;
            windowLock.unlock();
            const bool taken = accept(commandLine);
            windowLock.lock();
            pending->state = taken ? State::Taken : State::NotTaken;
            decisions->decided.notify_all();
        },
        Qt::QueuedConnection);

    lock.lock();
    const bool answered = decisions_->decided.wait_for(lock, kWindowPatience, [&] {
        return pending->state == State::Taken || pending->state == State::NotTaken;
    });
    if (!answered && pending->state == State::Waiting) {
        pending->state = State::NotTaken; // the window thread is busy or gone
    }
    // An accept already running is waited for: its answer decides.
    decisions_->decided.wait(lock, [&] { return pending->state != State::Accepting; });
    pending_.reset();
    return pending->state == State::Taken;
}

} // namespace orvane
