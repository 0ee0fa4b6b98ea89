#pragma once

#include <string>
#include <vector>

namespace orvane {

enum class MessageIcon { None, Information, Warning, Error };

// YesNoDefaultNo: Yes and No, with No the button that Return presses, for a
// question whose Yes does something the user may not have meant.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoDefaultNo };

// The button the user chose.
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageRequest {
    std::string caption;
    std::string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

// Every message box of the programs goes through one service, so that the
// windows show them and tests can record them.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual MessageAnswer Show(const MessageRequest& request) = 0;
};

// Makes `service` the one that ShowMessage uses (nullptr: back to the
// default, which writes the message to the standard error stream). The
// caller keeps ownership.
void InstallMessageService(MessageService* service);

MessageAnswer ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                          MessageButtons buttons = MessageButtons::Ok);

// Records every message and answers with a preset button; for tests.
class MessageRecorder : public MessageService {
public:
    MessageAnswer Show(const MessageRequest& request) override;

    std::vector<MessageRequest> shown;
    MessageAnswer answer = MessageAnswer::Ok;
};

// Installs a recorder for the lifetime of the guard and restores the
// previous service afterwards.
class ScopedMessageRecorder : public MessageRecorder {
public:
    ScopedMessageRecorder();
    ~ScopedMessageRecorder() override;
    ScopedMessageRecorder(const ScopedMessageRecorder&) = delete;
    ScopedMessageRecorder& operator=(const ScopedMessageRecorder&) = delete;

private:
    MessageService* previous_;
};

} // namespace orvane
