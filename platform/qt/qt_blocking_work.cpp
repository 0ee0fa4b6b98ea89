#include "qt_blocking_work.h"

#include "platform/blocking_work.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {

namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool IsEditableTextField(const QObject* receiver) {
    if (const auto* line = qobject_cast<const QLineEdit*>(receiver)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(receiver)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(receiver)) {
        return !plain->isReadOnly();
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(receiver)) {
        return !spin->isReadOnly();
    }
    return false;
}

// Keys that act on the window rather than on the text: Enter presses the
// default button, Escape closes, Tab moves the focus. Typed ahead during a
// request, they would act on a window the user no longer saw.
bool ActsOnTheWindow(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

// Typing that a text field takes as editing its text, and nothing else.
bool IsTypingIntoTextField(const QObject* receiver, const QEvent* event) {
    if (!IsEditableTextField(receiver)) {
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return !ActsOnTheWindow(static_cast<const QKeyEvent*>(event)->key());
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// While work runs, typing into text fields is held back and everything else
// the user does is dropped: a click on a button must not act, neither now
// nor once the work is done, but letters typed into a field must not be
// lost either. The held typing is handed back, in order, when the gate
// closes; key events to a window (rather than a widget) pass, since that is
// how they reach the focused field.
class InputGate : public QObject {
public:
    explicit InputGate(QCoreApplication* app) : app_(app) { app_->installEventFilter(this); }
    ~InputGate() override {
        app_->removeEventFilter(this);
        ReleaseHeldTyping();
    }
    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!IsUserInput(event->type())) {
            return false;
        }
        if (IsTypingIntoTextField(receiver, event)) {
            held_.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
            return true;
        }
        if (receiver->isWindowType() && IsKeyEvent(event->type())) {
            return false;
        }
        return true;
    }

private:
    struct HeldInput {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    static bool IsKeyEvent(QEvent::Type type) {
        return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
    }

    // Posted rather than sent: the code that ran the work finishes first, and
    // a gate of further work that starts meanwhile holds them again in order.
    void ReleaseHeldTyping() {
        for (HeldInput& input : held_) {
            if (input.receiver) {
                QCoreApplication::postEvent(input.receiver, input.event.release());
            }
        }
        held_.clear();
    }

    QCoreApplication* app_;
    std::vector<HeldInput> held_;
};

struct RunningWork {
    std::atomic<bool> done{false};
};

// The work whose thread runs now; touched on the user-interface thread only.
RunningWork* runningWork = nullptr;

void WaitForRunningWork() {
    // The finishing worker posts an event to this thread, which wakes the wait.
    while (runningWork && !runningWork->done.load()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

void RunWorkKeepingWindowsAlive(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    {
        InputGate gate(app);
        WaitForRunningWork();

        RunningWork job;
        runningWork = &job;
        QEventLoop loop;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            job.done.store(true);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The loop also ends early when the whole application is told to quit;
        // the work is still waited for, without repainting then.
        worker.join();
        if (runningWork == &job) {
            runningWork = nullptr;
        }
        // Input the window system queued meanwhile is delivered now, while
        // the gate still drops clicks and holds typing.
        QCoreApplication::processEvents();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void InstallQtBlockingWorkRunner() {
    SetBlockingWorkRunner(RunWorkKeepingWindowsAlive);
}

} // namespace orvane
