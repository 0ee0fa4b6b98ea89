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

} // namespace

CFaxContainer::CFaxContainer(QWidget* parent) : ListContainer(parent) {
    SetBitmap(kBackgroundBitmap);
}

int CDlgFaxContList::IconFor(const std::string& text, const std::string& memberCount) {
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
    const ControlRow table[] = {
        ImageButton(kIcon, {4, 10, 16, 16}, icon),
        StaticText(kText, {40, 6, 250, 30}, kRowFont, nullptr, kRowTextColour),
        ImageButton(kMembersIcon, {291, 10, 16, 16}, kMembersPicture),
        StaticText(kMemberCount, {320, 6, 50, 30}, kRowFont, nullptr, kRowTextColour),
        ImageButton(kRemove, {376, 5, 30, 30}, {164, 163, 162}),
    };
    CreateDialogControls(this, table);
    auto* label = FindControl<QLabel>(this, kText);
    label->setText(QString::fromStdString(text));
    label->setToolTip(PlainTextToolTip(QString::fromStdString(tooltip)));
    FindControl<QLabel>(this, kMemberCount)->setText(QString::fromStdString(memberCount));
    FindControlWidget(this, kIcon)->setEnabled(false);
    FindControlWidget(this, kMembersIcon)->setEnabled(false);
    const bool organisation = icon == kOrganisationIcon;
    FindControlWidget(this, kMembersIcon)->setVisible(organisation);
    FindControlWidget(this, kMemberCount)->setVisible(organisation);
    connect(FindControl<CGdipButton>(this, kRemove), &QPushButton::clicked, this,
            [this] { emit removeRequested(index_); });
}

} // namespace orvane
