/*
 * Turns the rows of a control table into live child widgets of a dialog and finds them again by
 * id. Each row goes first to the builders here and, if they return null, to the caller's factory;
 * the step shared by all built widgets then stamps id, geometry, font and accessible texts. Lookup
 * depends on that stamp, so a widget built by CreateStandardControl alone has no id to be found
 * by.
 */
#include "control_table.h"

#include "controls/drop_down_list.h"
#include "controls/gdipbutton.h"
#include "controls/resource_paths.h"
#include "controls/status_line.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>

namespace orvane {

namespace {

QString TextOf(const ControlRow& row) {
    return row.text ? QString::fromUtf8(row.text) : QString();
}

// Hands back the label it was given, so builders can create and fill it in one expression.
QLabel* ShowRowText(QLabel* label, const ControlRow& row) {
    label->setText(TextOf(row));
    // Texts that come from the service (names, numbers) are shown as they
    // are: never read as markup, links or pictures.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(row.alignment);
    // An unset colour leaves the palette alone, so the label keeps following its parent's text
    // colour.
    if (row.textColor) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgb(*row.textColor));
        label->setPalette(palette);
    }
    return label;
}

QWidget* CreateStatic(const ControlRow& row, QWidget* parent) {
    return ShowRowText(new QLabel(parent), row);
}

// A notice of more than one line reads from the top of its area down.
QWidget* CreateStatusLine(const ControlRow& row, QWidget* parent) {
    QLabel* line = ShowRowText(new CStatusLine(parent), row);
    // Replaces the vertical half of the alignment ShowRowText has just set and keeps the
    // horizontal one: AlignRight with AlignVCenter becomes AlignRight with AlignTop.
    line->setAlignment((row.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    return line;
}

QWidget* CreateEdit(const ControlRow& row, QWidget* parent, QLineEdit::EchoMode echo) {
    auto* edit = new QLineEdit(TextOf(row), parent);
    edit->setEchoMode(echo);
    return edit;
}

CGdipButton* CreateImageButton(const ControlRow& row, QWidget* parent) {
    auto* button = new CGdipButton(parent);
    // Number 0 must skip the call: the pressed and hover loaders mark their picture as present
    // even when loading fails, so HasPressedImage() would turn true for a row without one.
    if (row.images.pressed != 0) {
        button->LoadPressedImage(row.images.pressed);
    }
    if (row.images.standard != 0) {
        button->LoadStdImage(row.images.standard);
    }
    if (row.images.hover != 0) {
        button->LoadHoverImage(row.images.hover);
    }
    button->SetActsOnEnter(row.enterKey == EnterKey::ThisButton);
    return button;
}

// Radio buttons of one parent form a group from a row that starts one to
// the next such row, whatever lies between them; the group belongs to the
// parent.
QWidget* CreateRadioButton(const ControlRow& row, QWidget* parent) {
    // The open group is remembered as a property of the parent, so it outlasts this call. Radio
    // rows A (starts), B, C (starts), D give the groups A-B and C-D. The first radio row opens a
    // group even without startsGroup, and a second table on the same parent continues the last
    // group unless its first radio row starts one.
    constexpr const char* kCurrentGroupProperty = "orvaneRadioGroup";
    auto* group = parent->property(kCurrentGroupProperty).value<QButtonGroup*>();
    if (!group || row.startsGroup) {
        group = new QButtonGroup(parent);
        parent->setProperty(kCurrentGroupProperty, QVariant::fromValue(group));
    }
    auto* button = new QRadioButton(TextOf(row), parent);
    group->addButton(button);
    return button;
}

QWidget* CreateDigitsEdit(const ControlRow& row, QWidget* parent) {
    auto* edit = new QLineEdit(TextOf(row), parent);
    // The pattern also matches an empty text, so the field can be cleared. setValidator takes no
    // ownership; the edit is made the validator's parent so that both go together. The row's own
    // text is set earlier and is not checked.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QWidget* CreateMultiLineEdit(const ControlRow& row, QWidget* parent) {
    auto* edit = new QPlainTextEdit(TextOf(row), parent);
    // Tab moves on to the next control instead of being typed into the text.
    edit->setTabChangesFocus(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return edit;
}

QWidget* CreatePicture(const ControlRow& row, QWidget* parent) {
    auto* picture = new QLabel(parent);
    // The picture is stretched to the label's size, which is set only later from the row's
    // geometry; its proportions are not kept.
    picture->setScaledContents(true);
    if (row.images.standard != 0) {
        picture->setPixmap(QPixmap(ResourcePath(row.images.standard, kResourceBitmap)));
    }
    return picture;
}

QWidget* CreateDatePicker(const ControlRow& row, QWidget* parent) {
    auto* picker = new QDateEdit(QDate::currentDate(), parent);
    picker->setCalendarPopup(true);
    picker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Here text is a display format, not a caption; null keeps Qt's default format.
    if (row.text) {
        picker->setDisplayFormat(TextOf(row));
    }
    return picker;
}

QWidget* CreateTimePicker(const ControlRow& row, QWidget* parent) {
    auto* picker = new QTimeEdit(QTime::currentTime(), parent);
    picker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (row.text) {
        picker->setDisplayFormat(TextOf(row));
    }
    return picker;
}

// A table's buttons never turn into the default button by taking the focus:
// Enter presses the one button a dialog names as its default, wherever the
// focus is, except on the buttons whose row says Enter acts as them.
QWidget* NeverDefaultOnFocus(QPushButton* button) {
    button->setAutoDefault(false);
    return button;
}

// Runs after the builder, for standard and factory widgets alike. The id is written twice: as the
// object name, which findChildren can search, and as a number, which ControlIdOf reads.
void ApplyCommon(QWidget* widget, const ControlRow& row) {
    widget->setObjectName(QString::number(row.id));
    widget->setProperty(kControlIdProperty, row.id);
    widget->setGeometry(row.geometry);
    // A null face skips the whole font, so a row that gives only a height or a weight keeps the
    // inherited one.
    if (row.font.face) {
        widget->setFont(MakeFont(row.font));
    }
    if (row.accessibleName) {
        widget->setAccessibleName(QString::fromUtf8(row.accessibleName));
    }
    if (row.accessibleDescription) {
        widget->setAccessibleDescription(QString::fromUtf8(row.accessibleDescription));
    }
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    widget->show();
}

} // namespace

QWidget* CreateStandardControl(const ControlRow& row, QWidget* parent) {
    switch (row.kind) {
    case ControlKind::Static:
        return CreateStatic(row, parent);
    case ControlKind::StatusLine:
        return CreateStatusLine(row, parent);
    case ControlKind::Edit:
        return CreateEdit(row, parent, QLineEdit::Normal);
    case ControlKind::PasswordEdit:
        return CreateEdit(row, parent, QLineEdit::Password);
    case ControlKind::ImageButton:
        return NeverDefaultOnFocus(CreateImageButton(row, parent));
    case ControlKind::PushButton:
        return NeverDefaultOnFocus(new QPushButton(TextOf(row), parent));
    case ControlKind::RadioButton:
        return CreateRadioButton(row, parent);
    case ControlKind::CheckBox:
        return new QCheckBox(TextOf(row), parent);
    // The box is a sibling of the controls it frames, not their parent. Later siblings lie on top,
    // so its row belongs before theirs.
    case ControlKind::GroupBox:
        return new QGroupBox(TextOf(row), parent);
    case ControlKind::DropDownList:
        return new CDropDownList(parent);
    case ControlKind::MultiLineEdit:
        return CreateMultiLineEdit(row, parent);
    case ControlKind::DigitsEdit:
        return CreateDigitsEdit(row, parent);
    case ControlKind::Picture:
        return CreatePicture(row, parent);
    case ControlKind::DatePicker:
        return CreateDatePicker(row, parent);
    case ControlKind::TimePicker:
        return CreateTimePicker(row, parent);
    // Listed one by one, without a default, so that the compiler can warn when a new kind is not
    // handled. Null sends the row on to the factory.
    case ControlKind::MaskedEdit:
    case ControlKind::ComboBox:
    case ControlKind::AnimatedPicture:
    case ControlKind::CheckList:
    case ControlKind::SpinButton:
    case ControlKind::HyperLink:
    case ControlKind::BlackFrame:
    case ControlKind::ScrollBar:
        break;
    }
    return nullptr;
}

// The dialog owns the widgets; the returned pointers are only for access.
std::vector<QWidget*> CreateControls(QWidget* dialog, std::span<const ControlRow> table,
                                     const ControlFactory& moreKinds) {
    std::vector<QWidget*> created;
    created.reserve(table.size());
    for (const ControlRow& row : table) {
        QWidget* widget = CreateStandardControl(row, dialog);
        // The factory sees only rows refused above, so it cannot replace a standard kind. An empty
        // factory is tested first because calling it would throw.
        if (!widget && moreKinds) {
            widget = moreKinds(row, dialog);
        }
        if (!widget) {
            qWarning("control %d: no builder for its kind", row.id);
            // A skipped row leaves no gap: if row 2 of rows 0 to 4 has no builder, created[2] is
            // the widget of row 3. Match widgets by id, not by index.
            continue;
        }
        ApplyCommon(widget, row);
        created.push_back(widget);
    }
    return created;
}

std::optional<int> ControlIdOf(const QObject* widget) {
    const QVariant id = widget ? widget->property(kControlIdProperty) : QVariant();
    // A missing property gives an invalid variant, which keeps "no id" apart from the id 0.
    if (!id.isValid()) {
        return std::nullopt;
    }
    return id.toInt();
}

QString PlainTextToolTip(const QString& text) {
    // Tool tips guess whether a text is markup; an escaped text in a
    // paragraph of its own is always shown literally.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QWidget* FindControlWidget(const QWidget* dialog, int id) {
    if (!dialog) {
        return nullptr;
    }
    // A dialog's controls are its direct children; the rows of a list inside
    // it reuse the same ids for their own controls.
    const auto candidates = dialog->findChildren<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
    for (QWidget* candidate : candidates) {
        // The name only narrows the search; the stored number decides, so a child that merely
        // happens to be named "12" is not taken for control 12. With duplicate ids the first match
        // wins.
        if (ControlIdOf(candidate) == id) {
            return candidate;
        }
    }
    return nullptr;
}

} // namespace orvane
