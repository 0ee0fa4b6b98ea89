#pragma once

#include "legacy/single_instance.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {

// The first instance as the window layer runs it: the listener thread never
// touches a widget. It queues each handed-over command line to the thread of
// `context` (the window thread), where `accept` runs with them one at a
// time, in the order they arrived, and waits for its answer: the later start
// is acknowledged only once `accept` said the window holds the job. A line
// the window thread does not take within kWindowPatience, or once the window
// is closing, is not acknowledged and never reaches `accept` later: the
// later start keeps it.
class HandOffToWindow final : public CSingleInstance {
public:
    // True when the window took the command line (its document is in the
    // list); false when it cannot show it (it is closing).
    using Acceptor = std::function<bool(const std::string& commandLine)>;

    HandOffToWindow(QObject* context, Acceptor accept);
    ~HandOffToWindow() override;

    // The window is closing: from now on nothing is taken, and a line still
    // waiting for the window thread is given up. Any thread; never waits.
    void StopTakingHandOffs() override;

    // How long a hand-off waits for the window thread: well within the later
    // start's patience, so that an acknowledgement always reaches it.
    static constexpr std::chrono::milliseconds kWindowPatience{5000};
    static_assert(kWindowPatience * 2 <= CSingleInstanceData::kTransferPatience);

protected:
    bool OnHandOff(const std::string& commandLine) override;

private:
    // Shared with the calls queued to the window thread, which may outlive
    // this object.
    struct Decisions {
        std::mutex mutex;
        std::condition_variable decided;
        bool closing = false;
    };
    struct Pending;

    QPointer<QObject> context_;
    Acceptor accept_;
    std::shared_ptr<Decisions> decisions_ = std::make_shared<Decisions>();
    std::shared_ptr<Pending> pending_; // the hand-off waiting now, under decisions_->mutex
};

} // namespace orvane
