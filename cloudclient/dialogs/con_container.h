#pragma once

#include "cloudclient/contacts.h"
#include "cloudclient/dialogs/bitmap_dialog.h"
#include "cloudclient/dialogs/list_container.h"

#include <string>

namespace orvane {

// The contacts window's list of contact rows, on plain white.
class CConContainer : public ListContainer {
    Q_OBJECT

public:
    explicit CConContainer(QWidget* parent);
};

// One contact of the contacts window: its icon, name, member count and fax
// number, and for an organisation the buttons that show and hide its
// members. A click marks or unmarks it.
class CDlgConContList : public ListPart {
    Q_OBJECT

public:
    enum ControlId {
        kIcon = 1055,
        kName = 1050,
        kMembersIcon = 1056,
        kMemberCount = 1052,
        kFaxNumber = 1051,
        kShowMembers = 1054,
        kHideMembers = 1057,
    };
    static constexpr int kWidth = 648;
    static constexpr int kHeight = 45;
    static constexpr int kSpacing = 50;
    static constexpr int kTopLevelMarkedBitmap = 422;
    static constexpr int kMemberBitmap = 423;
    static constexpr int kTopLevelUnmarkedBitmap = 424;

    CDlgConContList(QWidget* parent, int recordIndex, const std::string& record, int markedBitmap,
                    int unmarkedBitmap);

    int recordIndex() const { return m_recordIndex; }
    const std::string& record() const { return m_record; }
    const ContactRow& contact() const { return m_contact; }
    bool IsMarked() const { return m_marked; }
    // Whether the row takes a place in the list (cleared while an
    // organisation's members are hidden).
    bool VisibleFlag() const { return m_visible; }
    void SetVisibleFlag(bool visible) { m_visible = visible; }
    int ShownBitmap() const { return m_shownBitmap; }

    void ToggleMark();
    // The look of a marked row without marking it (a contact chosen before).
    void ShowMarkedBitmap();

    // The picture that tells the kind of contact.
    static int IconFor(const ContactRow& contact);

signals:
    // The show-members or hide-members button has set the visible flag.
    void membersToggled(int recordIndex);

protected:
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ShowBitmap(int bitmapId);
    void SetMembersShown(bool shown);

    int m_recordIndex;
    std::string m_record;
    ContactRow m_contact;
    int m_markedBitmap;
    int m_unmarkedBitmap;
    int m_shownBitmap = 0;
    bool m_marked = false;
    bool m_visible = true;
};

} // namespace orvane
