#pragma once

#include "platform/message_service.h"

namespace orvane {

// Shows messages as modal QMessageBox dialogs. Install one after the
// QApplication exists; InstallQtPlatform does that and sets the wait cursor.
class QtMessageService : public MessageService {
public:
    MessageAnswer Show(const MessageRequest& request) override;
};

void InstallQtPlatform();

} // namespace orvane
