/*
 * Routes each message to the installed service, or to a console fallback when there is none.
 * ShowMessage packs its arguments into a request and returns the service's answer. A scoped
 * recorder installs itself and puts its predecessor back when destroyed, so nested recorders must
 * end in reverse order of creation.
 */
#include "message_service.h"

#include <cstdio>

namespace orvane {

namespace {

const char* IconName(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return "information";
    case MessageIcon::Warning:
        return "warning";
    case MessageIcon::Error:
        return "error";
    case MessageIcon::None:
        break;
    }
    return "message";
}

// Without a window system the message still reaches the user's terminal.
class ConsoleMessageService : public MessageService {
public:
    MessageAnswer Show(const MessageRequest& request) override {
        std::fprintf(stderr, "[%s] %s: %s\n", IconName(request.icon), request.caption.c_str(),
                     request.text.c_str());
        // No button can be pressed here, so questions get the declining answer: No for both yes/no
        // forms, Cancel for OkCancel.
        switch (request.buttons) {
        case MessageButtons::YesNo:
        case MessageButtons::YesNoDefaultNo:
            return MessageAnswer::No;
        case MessageButtons::OkCancel:
            return MessageAnswer::Cancel;
        case MessageButtons::Ok:
            break;
        }
        return MessageAnswer::Ok;
    }
};

ConsoleMessageService consoleService;
// Null selects consoleService. Only the pointer is kept, so a service must outlive its
// installation.
MessageService* installedService = nullptr;

MessageService* CurrentService() {
    return installedService ? installedService : &consoleService;
}

} // namespace

void InstallMessageService(MessageService* service) {
    installedService = service;
}

MessageAnswer ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                          MessageButtons buttons) {
    return CurrentService()->Show(MessageRequest{caption, text, icon, buttons});
}

MessageAnswer MessageRecorder::Show(const MessageRequest& request) {
    shown.push_back(request);
    return answer;
}

// previous_ is saved before the body replaces installedService; a saved null later brings the
// console back.
ScopedMessageRecorder::ScopedMessageRecorder() : previous_(installedService) {
    InstallMessageService(this);
}

ScopedMessageRecorder::~ScopedMessageRecorder() {
    InstallMessageService(previous_);
}

} // namespace orvane
