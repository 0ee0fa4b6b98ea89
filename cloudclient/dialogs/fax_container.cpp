/*
 * Draws the send window's recipient list, one row window for each recipient. A row picks its icon
 * from the text and member count, and that icon then decides the spoken kind and whether the
 * member controls show. The row changes no recipient itself: its remove button only emits its
 * index, and the owner acts on it.
 */
#include "fax_container.h"

#include "cloudclient/dialogs/dialog_controls.h"
#include "controls/control_rows.h"
#include "controls/gdipbutton.h"

#include <QKeyEvent>
#include <QLabel>

namespace orvane {

namespace {

constexpr int kRowBitmap = 401;
constexpr int kTypedNumberIcon = 165;
constexpr int kContactIcon = 427;
constexpr int kOrganisationIcon = 425;
constexpr int kMembersPicture = 426;
const FontDescription kRowFont{kFaceSegoeUi, 14, 400};
constexpr QRgb kRowTextColour = qRgb(0, 0, 0);

constexpr const char* kRemovePrefix = "Remove ";
constexpr const char* kRemoveDescription = "Takes this recipient off the fax";
constexpr const char* kMembersName = "Members";
constexpr const char* kMembersDescription = "An organisation: the fax goes to its members too";

// What a screen reader calls the kind of recipient its icon shows.
const char* KindName(int icon) {
    switch (icon) {
    case kTypedNumberIcon:
        return "Fax number";
    case kOrganisationIcon:
        return "Organisation";
    default:
        return "Contact";
    }
}

} // namespace

CFaxContainer::CFaxContainer(QWidget* parent) : ListContainer(parent) {
    SetBitmap(kBackgroundBitmap);
}

int CDlgFaxContList::IconFor(const std::string& text, const std::string& memberCount) {
    // A parenthesis marks a typed number whatever the member count is, so "(555) 010-0100" gets
    // kTypedNumberIcon. Without one, an empty count means a contact and any other text, even "0",
    // an organisation.
    if (text.find('(') != std::string::npos) {
        return kTypedNumberIcon;
    }
    return memberCount.empty() ? kContactIcon : kOrganisationIcon;
}

CDlgFaxContList::CDlgFaxContList(QWidget* parent, int index, const std::string& text,
                                 const std::string& memberCount, const std::string& tooltip)
    : ListPart(parent), index_(index) {
    SetBitmap(kRowBitmap);
    const int icon = IconFor(text, memberCount);
    // Kept in a named string so that the pointer put into the table stays valid until the controls
    // are built.
    const std::string removeName = kRemovePrefix + text;
    const ControlRow table[] = {
        Named(ImageButton(kIcon, {4, 10, 16, 16}, icon), KindName(icon), nullptr),
        StaticText(kText, {40, 6, 250, 30}, kRowFont, nullptr, kRowTextColour),
        Named(ImageButton(kMembersIcon, {291, 10, 16, 16}, kMembersPicture), kMembersName,
              kMembersDescription),
        StaticText(kMemberCount, {320, 6, 50, 30}, kRowFont, nullptr, kRowTextColour),
        Named(ImageButton(kRemove, {376, 5, 30, 30}, {164, 163, 162}), removeName.c_str(),
              kRemoveDescription),
    };
    setAccessibleName(QString::fromStdString(text));
    setAccessibleDescription(QString::fromUtf8(KindName(icon)));
    CreateDialogControls(this, table);
    auto* label = FindControl<QLabel>(this, kText);
    label->setText(QString::fromStdString(text));
    label->setToolTip(PlainTextToolTip(QString::fromStdString(tooltip)));
    FindControl<QLabel>(this, kMemberCount)->setText(QString::fromStdString(memberCount));
    // Both icons are image buttons used as plain pictures; disabled, they take neither clicks nor
    // focus.
    FindControlWidget(this, kIcon)->setEnabled(false);
    FindControlWidget(this, kMembersIcon)->setEnabled(false);
    const bool organisation = icon == kOrganisationIcon;
    FindControlWidget(this, kMembersIcon)->setVisible(organisation);
    FindControlWidget(this, kMemberCount)->setVisible(organisation);
    // index_ is the row's position when it was built and is not renumbered, so the owner must
    // rebuild the rows after a removal.
    connect(FindControl<CGdipButton>(this, kRemove), &QPushButton::clicked, this,
            [this] { emit removeRequested(index_); });
}

} // namespace orvane
