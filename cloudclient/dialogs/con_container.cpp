/*
 * Builds one row of the contacts list from a contact record and reacts to clicks on it. The
 * constructor parses the record, creates the controls and fills in the texts; the show and hide
 * buttons lead to SetMembersShown, which sets the visible flag and emits membersToggled so that
 * the receiver can rearrange the rows. The mark and the picture are separate state: a click
 * changes both, while focus and pointer events change only the picture.
 */
#include "con_container.h"

#include "controls/control_rows.h"
#include "controls/gdipbutton.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace orvane {

namespace {

constexpr int kContactIcon = 427;
constexpr int kOrganisationIcon = 425;
constexpr int kMemberIcon = 426;
// Members are drawn indented under their organisation.
constexpr int kMemberIndent = 50;
const FontDescription kRowFont{kFaceSegoeUi, 14, 400};
constexpr QRgb kRowTextColour = qRgb(0, 0, 0);
const QColor kWhite(Qt::white);

constexpr const char* kMembersName = "Members";
constexpr const char* kMembersDescription = "An organisation with members of its own";
constexpr const char* kShowMembersName = "Show members";
constexpr const char* kShowMembersDescription = "Lists this organisation's members below it";
constexpr const char* kHideMembersName = "Hide members";
constexpr const char* kHideMembersDescription = "Takes this organisation's members out of the list";

// What a screen reader calls the kind of contact its icon shows.
const char* KindName(int icon) {
    switch (icon) {
    case kOrganisationIcon:
        return "Organisation";
    case kMemberIcon:
        return "Member";
    default:
        return "Contact";
    }
}

void SetText(QWidget* row, int id, const std::string& text) {
    // The label is used without a check, so CreateControls must have built it before this is
    // called.
    FindControl<QLabel>(row, id)->setText(QString::fromStdString(text));
}

} // namespace

CConContainer::CConContainer(QWidget* parent) : ListContainer(parent) {
    SetBackgroundColor(kWhite);
}

// Membership is tested first, so a record that is both a member and an organisation gets the
// member icon.
int CDlgConContList::IconFor(const ContactRow& contact) {
    if (contact.member) {
        return kMemberIcon;
    }
    return contact.organisation ? kOrganisationIcon : kContactIcon;
}

// The record index is not interpreted here; it comes back unchanged in membersToggled, so the
// receiver can find the row again.
CDlgConContList::CDlgConContList(QWidget* parent, int recordIndex, const std::string& record,
                                 int markedBitmap, int unmarkedBitmap)
    : ListPart(parent), m_recordIndex(recordIndex), m_record(record), m_contact(ParseContactRecord(record)),
      m_markedBitmap(markedBitmap), m_unmarkedBitmap(unmarkedBitmap) {
    // The row takes focus by a click but not by the Tab key; focusOutEvent then tells it when the
    // focus moves elsewhere.
    setFocusPolicy(Qt::ClickFocus);
    SetBackgroundColor(kWhite);
    ShowBitmap(m_unmarkedBitmap);

    // Only the icon, name and member count move: a member's name starts at 90 instead of 40, while
    // fax numbers and buttons keep their columns in all rows.
    const int x0 = m_contact.member ? kMemberIndent : 0;
    const int icon = IconFor(m_contact);
    // The show and hide buttons share one rectangle, so at most one of them may be visible at a
    // time.
    const ControlRow table[] = {
        Named(ImageButton(kIcon, {x0 + 8, 10, 20, 20}, icon), KindName(icon), nullptr),
        StaticText(kName, {x0 + 40, 8, 250, 30}, kRowFont, nullptr, kRowTextColour),
        Named(ImageButton(kMembersIcon, {x0 + 290, 10, 20, 20}, kMemberIcon), kMembersName,
              kMembersDescription),
        StaticText(kMemberCount, {x0 + 311, 8, 50, 30}, kRowFont, nullptr, kRowTextColour),
        StaticText(kFaxNumber, {400, 8, 150, 30}, kRowFont, nullptr, kRowTextColour),
        Named(ImageButton(kShowMembers, {576, 12, 16, 16}, {430, 429, 428}), kShowMembersName,
              kShowMembersDescription),
        Named(ImageButton(kHideMembers, {576, 12, 16, 16}, {433, 432, 431}), kHideMembersName,
              kHideMembersDescription),
    };
    setAccessibleName(QString::fromStdString(m_contact.name));
    setAccessibleDescription(QString::fromUtf8(KindName(icon)));
    CreateControls(table);
    SetText(this, kName, m_contact.name);
    SetText(this, kMemberCount, m_contact.memberCount);
    SetText(this, kFaxNumber, m_contact.faxNumber);
    // Both icons are image buttons used as mere pictures. Being disabled, they cannot be clicked,
    // and a press on them passes on to the row.
    FindControlWidget(this, kIcon)->setEnabled(false);
    FindControlWidget(this, kMembersIcon)->setEnabled(false);
    FindControlWidget(this, kMembersIcon)->setVisible(m_contact.organisation);
    FindControlWidget(this, kShowMembers)->hide();
    // Members start out listed, so a row that has some offers the hide button first.
    FindControlWidget(this, kHideMembers)->setVisible(HasMembers(m_contact.memberCount));
    connect(FindControl<CGdipButton>(this, kHideMembers), &QPushButton::clicked, this,
            [this] { SetMembersShown(false); });
    connect(FindControl<CGdipButton>(this, kShowMembers), &QPushButton::clicked, this,
            [this] { SetMembersShown(true); });
}

void CDlgConContList::ShowBitmap(int bitmapId) {
    m_shownBitmap = bitmapId;
    SetBitmap(bitmapId);
    update();
}

// Keeps mark and picture in step. When both bitmaps are the same, as for member rows, the mark
// changes without a visible sign.
void CDlgConContList::ToggleMark() {
    m_marked = !m_marked;
    ShowBitmap(m_marked ? m_markedBitmap : m_unmarkedBitmap);
}

void CDlgConContList::ShowMarkedBitmap() {
    ShowBitmap(m_markedBitmap);
}

void CDlgConContList::SetMembersShown(bool shown) {
    FindControlWidget(this, kHideMembers)->setVisible(shown);
    FindControlWidget(this, kShowMembers)->setVisible(!shown);
    // Must be set before the signal: the receiver reads the flag through VisibleFlag() while the
    // signal is being handled.
    m_visible = shown;
    emit membersToggled(m_recordIndex);
}

void CDlgConContList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        ToggleMark();
        // The press alone makes the click; accepting it keeps it from travelling on to the parent
        // widget.
        event->accept();
        return;
    }
    ListPart::mousePressEvent(event);
}

void CDlgConContList::focusOutEvent(QFocusEvent* event) {
    // Only the picture goes back. m_marked stays as it is, so IsMarked() still answers true for a
    // marked row.
    ShowBitmap(m_unmarkedBitmap);
    ListPart::focusOutEvent(event);
}

void CDlgConContList::leaveEvent(QEvent* event) {
    ShowBitmap(m_unmarkedBitmap);
    ListPart::leaveEvent(event);
}

void CDlgConContList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        SetBackgroundColor(kWhite);
    }
    ListPart::changeEvent(event);
}

} // namespace orvane
