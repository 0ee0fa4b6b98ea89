#pragma once

#include "cloudclient/dialogs/bitmap_dialog.h"
#include "cloudclient/dialogs/list_container.h"

#include <functional>
#include <string>

namespace orvane {

// The send window's list of recipients.
class CFaxContainer : public ListContainer {
    Q_OBJECT

public:
    explicit CFaxContainer(QWidget* parent);

    static constexpr int kBackgroundBitmap = 402;
};

// One recipient of the send window: its icon, its text (with the dial code
// in a tooltip), the member count of an organisation and a remove button.
class CDlgFaxContList : public ListPart {
    Q_OBJECT

public:
    enum ControlId { kIcon = 1055, kText = 1050, kMembersIcon = 1056, kMemberCount = 1051, kRemove = 1054 };
    static constexpr int kWidth = 498;
    static constexpr int kHeight = 35;
    static constexpr int kSpacing = 37;

    CDlgFaxContList(QWidget* parent, int index, const std::string& text, const std::string& memberCount,
                    const std::string& tooltip);

    int index() const { return index_; }
    // The picture that tells the kind of recipient.
    static int IconFor(const std::string& text, const std::string& memberCount);

signals:
    void removeRequested(int index);

private:
    int index_;
};

} // namespace orvane
