#pragma once

#include "legacy/single_instance.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

namespace orvane {

// The first instance as the window layer runs it: the listener thread never
// touches a widget. It only queues each handed-over command line to the
// thread of `context` (the window thread), where `accept` runs with them one
// at a time, in the order they arrived.
class HandOffToWindow final : public CSingleInstance {
public:
    using Acceptor = std::function<void(const std::string& commandLine)>;

    HandOffToWindow(QObject* context, Acceptor accept);
    ~HandOffToWindow() override;

protected:
    void OnHandOff(const std::string& commandLine) override;

private:
    QPointer<QObject> context_;
    Acceptor accept_;
};

} // namespace orvane
