#pragma once

#include "platform/message_service.h"

namespace orvane {

// Shows messages as modal QMessageBox dialogs. Install one after the
// QApplication exists; InstallQtPlatform does that, sets the wait cursor and
// ties the program's windows to its launcher (desktop_identity.h).
class QtMessageService : public MessageService {
public:
    MessageAnswer Show(const MessageRequest& request) override;
};

void InstallQtPlatform();

} // namespace orvane
