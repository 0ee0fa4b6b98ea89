/*
 * Fills a fixed-size dialog from a table of control rows: AboutControls gives each control its id,
 * place and text, CreateControls builds them, and the constructor then looks up by id the two that
 * need more, the icon label and the OK button.
 */
#include "about_dlg.h"

#include "controls/control_rows.h"
#include "controls/resource_paths.h"
#include "legacy/dialogs/norvik_controls.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace orvane {

namespace {

constexpr int kIconId = 128;
constexpr int kIconPicture = 2001;
constexpr int kProductText = 2002;
constexpr int kCopyrightText = 2003;
constexpr int kOk = 2004;
// In dialog units, like the rectangles in AboutControls. The OK button ends at 113 + 50 = 163
// across and 41 + 14 = 55 down, which leaves a margin of 7 units on both sides.
constexpr QSize kSizeInUnits{170, 62};
constexpr QRgb kTextColour = qRgb(0, 0, 0);
constexpr const char* kIconName = "NorvikUI icon";

std::vector<ControlRow> AboutControls() {
    // A picture has no text of its own to be spoken by.
    ControlRow icon = Control(kIconPicture, ControlKind::Static, DialogUnitsRect(14, 14, 21, 20));
    icon.accessibleName = kIconName;
    ControlRow ok =
        Control(kOk, ControlKind::PushButton, DialogUnitsRect(113, 41, 50, 14), kNorvikTemplateFont);
    ok.text = "OK";
    return {icon,
            StaticText(kProductText, DialogUnitsRect(42, 14, 114, 8), kNorvikTemplateFont,
                       CAboutDlg::kProductLine, kTextColour),
            StaticText(kCopyrightText, DialogUnitsRect(42, 26, 114, 8), kNorvikTemplateFont,
                       CAboutDlg::kCopyrightLine, kTextColour),
            ok};
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(ResourcePath(kIconId, kResourceIcon)));
    const QRect area = DialogUnitsRect(0, 0, kSizeInUnits.width(), kSizeInUnits.height());
    setFixedSize(area.size());
    const auto rows = AboutControls();
    CreateControls(this, rows);
    auto* icon = FindControl<QLabel>(this, kIconPicture);
    // The picture is stretched to the label's 21 by 20 units, whatever size the icon file has.
    icon->setScaledContents(true);
    icon->setPixmap(QPixmap(ResourcePath(kIconId, kResourceIcon)));
    auto* ok = FindControl<QPushButton>(this, kOk);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace orvane
