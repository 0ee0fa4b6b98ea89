#include "qt_blocking_work.h"

#include "platform/blocking_work.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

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
        return true;
    default:
        return false;
    }
}

// Drops user input for as long as it exists: a click on a button while the
// work runs must not act, neither now nor once the work is done.
class UserInputDropper : public QObject {
public:
    explicit UserInputDropper(QCoreApplication* app) : app_(app) { app_->installEventFilter(this); }
    ~UserInputDropper() override { app_->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return IsUserInput(event->type()); }

private:
    QCoreApplication* app_;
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
    UserInputDropper dropper(app);
    WaitForRunningWork();

    RunningWork job;
    runningWork = &job;
    std::exception_ptr failure;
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
    // Input held back by the loop meanwhile is delivered now, while the
    // dropper still swallows it.
    QCoreApplication::processEvents();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void InstallQtBlockingWorkRunner() {
    SetBlockingWorkRunner(RunWorkKeepingWindowsAlive);
}

} // namespace orvane
