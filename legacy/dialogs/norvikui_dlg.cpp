/*
 * Runs the send window: builds its controls from a table, fills them from the stored job settings
 * and gathers print jobs as checked rows. Each command line passes through AddSpooledDocument,
 * which adds to m_documents and then to the list, so a row number means the same document in both.
 * A Send fixes the checked rows, reads the controls into m_jobSettings, checks them, makes the
 * cover page, writes the job folder and then follows that job by timer. Events keep running during
 * the slow steps and the questions, so rows can be appended while a Send or a close is under way.
 */
#include "norvikui_dlg.h"

#include "controls/control_rows.h"
#include "controls/gdipbutton.h"
#include "controls/resource_paths.h"
#include "controls/screen_reader_names.h"
#include "faxservice/job_submissions.h"
#include "faxservice/service_lock.h"
#include "legacy/base_folder.h"
#include "legacy/cover_page.h"
#include "legacy/dialogs/about_dlg.h"
#include "legacy/dialogs/hyperlink.h"
#include "legacy/dialogs/norvik_controls.h"
#include "legacy/dialogs/norvik_preview_dlg.h"
#include "legacy/fax_job_folder.h"
#include "legacy/schedule_text.h"
#include "platform/job_file.h"
#include "platform/message_service.h"
#include "platform/qt/qt_blocking_work.h"
#include "platform/qt/window_activation.h"
#include "platform/temp_folder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>

#include <filesystem>
#include <set>

namespace orvane {

namespace {

using D = CNorvikUIDlg;

constexpr int kApplicationIcon = 128;
// For rows that no code looks up by id, such as plain labels and the group box.
constexpr int kNoId = -1;
// In dialog units, like the rectangles of the control rows; LayOut converts it to pixels.
constexpr QSize kTemplateSize{569, 268};
constexpr const char* kCaption = "Norvik - Send Fax";
constexpr const char* kAddressBookPrompt = "Select from Address Book";
constexpr const char* kSendErrorCaption = "NorvikUI";
constexpr const char* kNoNumberMessage =
    "Enter at least one fax number (separate numbers with ;). The fax was not handed to the fax service.";
constexpr const char* kNothingToSendMessage =
    "Check a document to send, or include the cover page. The fax was not handed to the fax service.";
// A Send with every document unchecked (the usual state right after a Send)
// would fax the cover page alone to the same numbers again.
constexpr const char* kCoverPageAloneQuestion = "No document is checked. Fax the cover page alone to %1?";
constexpr const char* kAboutEntry = "&About NorvikUI...";
constexpr const char* kMakerAddress = "https://www.orvane.example/";
constexpr const char* kSupportNotice = "Orvane Fax Support\nTelephone +1 800 555 0199";
// Appended to a document's own line; %1 is the time of the Send. The second form also takes what
// DescribeFaxJobProgress says.
constexpr const char* kSentMark = "  (sent %1)";
constexpr const char* kSentMarkWithProgress = "  (sent %1, %2)";
// How often the lines of jobs the fax service has not finished are brought
// up to date.
constexpr int kJobProgressIntervalMs = 2000;
constexpr const char* kSentNotice = "Sent to the fax service at %1. The sent documents are unchecked.";
constexpr const char* kSentWithoutServiceNotice =
    "Sent at %1, but the fax service (norvik-faxd) is not running: the fax waits until it runs.";
// A 24-hour clock with leading zeros: five past nine in the morning reads 09:05, five past two in
// the afternoon 14:05.
constexpr const char* kSentTimeFormat = "HH:mm";
constexpr QRgb kLinkColour = qRgb(0, 0, 238);
constexpr QRgb kTextColour = qRgb(0, 0, 0);

// The text is a caption for buttons but the display format for the date and time pickers; rows
// without either pass null.
ControlRow Row(int id, ControlKind kind, QRect geometry, const char* text = nullptr) {
    ControlRow row = Control(id, kind, geometry, kNorvikTemplateFont);
    row.text = text;
    return row;
}

// An id is given just to the labels that must be hidden with the cover page's fields; the others
// keep kNoId.
ControlRow Label(QRect geometry, const char* text, int id = kNoId) {
    return StaticText(id, geometry, kNorvikTemplateFont, text, kTextColour);
}

// Room for a Send's outcome in up to three lines, above the cover page's
// fields.
ControlRow Notice(QRect geometry, const char* text) {
    // Built as a static text for its font and colour, then given another kind. ShowSendNotice
    // looks the control up as a QLabel, so the kind must go on producing one.
    ControlRow row = StaticText(D::kNotice, geometry, kNorvikTemplateFont, text, kTextColour);
    row.kind = ControlKind::StatusLine;
    return row;
}

// Put on the first radio button of each pair, so that single or individual and immediate or
// postponed are two choices, not one choice among four.
ControlRow FirstOfGroup(ControlRow row) {
    row.startsGroup = true;
    return row;
}

// The id is fixed to kLogo, so this serves one picture per window; the caller passes the same
// number as the bitmap.
ControlRow Picture(QRect geometry, int bitmap) {
    ControlRow row = Control(D::kLogo, ControlKind::Picture, geometry);
    row.images.standard = bitmap;
    return row;
}

// Template 102 in tab order.
std::vector<ControlRow> SendControls() {
    // The label texts double as keys: kLabelBuddies finds a label by its exact text, double and
    // trailing blanks included. A label reworded here must be reworded there too, or its field
    // loses its buddy without any error.
    return {
        Row(D::kCoverPageChoice, ControlKind::DropDownList, DialogUnitsRect(52, 12, 71, 13)),
        Row(D::kFaxNumbers, ControlKind::Edit, DialogUnitsRect(4, 46, 146, 13)),
        Row(D::kSelect, ControlKind::PushButton, DialogUnitsRect(160, 46, 76, 13), "Select"),
        Row(D::kAddressBook, ControlKind::DropDownList, DialogUnitsRect(4, 70, 146, 13)),
        Row(D::kSaveNumber, ControlKind::PushButton, DialogUnitsRect(160, 70, 76, 13), "Save Number"),
        Row(D::kDocuments, ControlKind::CheckList, DialogUnitsRect(4, 111, 258, 65)),
        FirstOfGroup(Row(D::kSendSingleFax, ControlKind::RadioButton, DialogUnitsRect(310, 56, 76, 11),
                         "Send as Single Fax")),
        Row(D::kSendIndividually, ControlKind::RadioButton, DialogUnitsRect(462, 55, 66, 14),
            "Send individually "),
        // Before the controls it frames, so that it lies behind them.
        Row(kNoId, ControlKind::GroupBox, DialogUnitsRect(308, 81, 249, 104)),
        Row(D::kSchedule, ControlKind::CheckBox, DialogUnitsRect(315, 80, 47, 10), "Sc&hedule"),
        FirstOfGroup(Row(D::kSendImmediate, ControlKind::RadioButton, DialogUnitsRect(325, 98, 69, 13),
                         "Send Immediate")),
        Row(D::kPostpone, ControlKind::RadioButton, DialogUnitsRect(325, 118, 63, 11), "Pospond to "),
        Row(D::kPostponedDate, ControlKind::DatePicker, DialogUnitsRect(393, 116, 61, 16), kPickerDateFormat),
        Row(D::kPostponedTime, ControlKind::TimePicker, DialogUnitsRect(465, 115, 61, 16), kPickerTimeFormat),
        Label(DialogUnitsRect(328, 139, 57, 11), "Keep Trying for"),
        Row(D::kRetryDays, ControlKind::DigitsEdit, DialogUnitsRect(393, 137, 30, 14)),
        Row(D::kRetryDaysSpin, ControlKind::SpinButton, DialogUnitsRect(423, 137, 12, 14)),
        Label(DialogUnitsRect(438, 139, 20, 11), "days"),
        Row(D::kRetryTime, ControlKind::TimePicker, DialogUnitsRect(465, 135, 61, 16), kPickerTimeFormat),
        Label(DialogUnitsRect(529, 138, 20, 11), "hours"),
        Label(DialogUnitsRect(328, 159, 42, 10), "Max dials"),
        Row(D::kMaxDials, ControlKind::DigitsEdit, DialogUnitsRect(393, 156, 30, 14)),
        Row(D::kMaxDialsSpin, ControlKind::SpinButton, DialogUnitsRect(423, 156, 12, 14)),
        Notice(DialogUnitsRect(4, 179, 300, 25), "You can update new pages, or send selected documents now."),
        Label(DialogUnitsRect(9, 210, 43, 8), "Recipient :", D::kRecipientLabel),
        Row(D::kRecipient, ControlKind::Edit, DialogUnitsRect(56, 208, 187, 13)),
        Label(DialogUnitsRect(255, 209, 43, 8), "Remarks :", D::kRemarksLabel),
        Row(D::kRemarks, ControlKind::MultiLineEdit, DialogUnitsRect(304, 208, 251, 29)),
        Label(DialogUnitsRect(9, 226, 43, 8), "Subject :", D::kSubjectLabel),
        Row(D::kSubject, ControlKind::Edit, DialogUnitsRect(56, 224, 187, 13)),
        Row(D::kSend, ControlKind::PushButton, DialogUnitsRect(197, 250, 50, 14), "&Send"),
        Row(D::kClose, ControlKind::PushButton, DialogUnitsRect(261, 250, 50, 14), "&Close"),
        Row(D::kConfigure, ControlKind::PushButton, DialogUnitsRect(322, 250, 50, 14), "C&onfigure..."),
        Label(DialogUnitsRect(392, 11, 104, 16), kSupportNotice),
        Label(DialogUnitsRect(4, 99, 67, 8), "Documents to Send : "),
        Label(DialogUnitsRect(4, 14, 43, 9), "CoverPage :"),
        Picture(DialogUnitsRect(521, 7, 43, 39), D::kLogo),
        Label(DialogUnitsRect(5, 37, 131, 8), "Fax Number  (Separate with ; ) "),
        ImageButton(D::kPreviousDocument, DialogUnitsRect(263, 111, 24, 28), ButtonImages{142, 141, 140}),
        ImageButton(D::kNextDocument, DialogUnitsRect(263, 148, 24, 28), ButtonImages{139, 138, 137}),
        Row(D::kMakerLink, ControlKind::HyperLink, DialogUnitsRect(392, 28, 114, 11)),
    };
}

// UpdateCoverPageLayout shows or hides these together and uses each looked-up control unchecked,
// so an id listed here must have a row in SendControls.
constexpr int kCoverPageFields[] = {D::kRecipientLabel, D::kSubjectLabel, D::kRemarksLabel,
                                    D::kRecipient,      D::kSubject,      D::kRemarks};
// Enabled and disabled together by the Schedule box. The labels between them have no id and so
// stay as they are.
constexpr int kScheduleControls[] = {D::kSendImmediate, D::kPostpone,  D::kPostponedDate,
                                     D::kPostponedTime, D::kRetryTime, D::kRetryDays,
                                     D::kRetryDaysSpin, D::kMaxDials,  D::kMaxDialsSpin};

// What a screen reader calls the controls whose own text does not say it
// (fields, lists, pickers, image buttons): the label beside each, or its role.
// The notice has none: its text is what it says.
struct AccessibleName {
    int id;
    const char* name;
};
// NameControlsForScreenReaders uses each control without a null check: an entry needs a row in
// SendControls.
constexpr AccessibleName kAccessibleNames[] = {
    {D::kCoverPageChoice, "Cover page"},
    {D::kFaxNumbers, "Fax numbers (separate with ;)"},
    {D::kAddressBook, "Address book"},
    {D::kDocuments, "Documents to send"},
    {D::kPostponedDate, "Postpone to date"},
    {D::kPostponedTime, "Postpone to time"},
    {D::kRetryDays, "Keep trying for days"},
    {D::kRetryDaysSpin, "Keep trying for days, up or down"},
    {D::kRetryTime, "Keep trying for hours"},
    {D::kMaxDials, "Max dials"},
    {D::kMaxDialsSpin, "Max dials, up or down"},
    {D::kRecipient, "Recipient"},
    {D::kSubject, "Subject"},
    {D::kRemarks, "Remarks"},
    {D::kPreviousDocument, "Previous document"},
    {D::kNextDocument, "Next document"},
    {D::kMakerLink, "Orvane on the web"},
    {D::kLogo, "Orvane"},
};

// The labels beside fields, as the fields' buddies: a screen reader reads a
// drop-down list's value as its name and finds its label through this.
struct LabelBuddy {
    const char* label;
    int id;
};
constexpr LabelBuddy kLabelBuddies[] = {
    {"CoverPage :", D::kCoverPageChoice},
    {"Fax Number  (Separate with ; ) ", D::kFaxNumbers},
    {"Documents to Send : ", D::kDocuments},
    {"Keep Trying for", D::kRetryDays},
    {"Max dials", D::kMaxDials},
    {"Recipient :", D::kRecipient},
    {"Subject :", D::kSubject},
    {"Remarks :", D::kRemarks},
};

// The one-line fields: a line break pasted into one (a number copied from a
// spreadsheet, say) would reach the settings file, which holds one line per
// value.
constexpr int kSingleLineFields[] = {D::kFaxNumbers, D::kRecipient, D::kSubject, D::kRetryDays, D::kMaxDials};

QStringList LinesOf(const QString& text) {
    // A run of breaks counts as one, so a carriage return with a line feed makes no empty line
    // between them: "a\r\n\r\nb" gives "a" and "b". Text made of breaks alone gives an empty list.
    return text.split(QRegularExpression("[\\r\\n]+"), Qt::SkipEmptyParts);
}

// As a one-line edit takes pasted lines: the first line that has text.
QString FirstLineOf(const QString& text) {
    const QStringList lines = LinesOf(text);
    return lines.isEmpty() ? QString() : lines.front();
}

// Pasted numbers come one a line (a column of a table, an address list):
// every one of them is kept, separated as the field wants them.
QString NumbersOnOneLine(const QString& text) {
    // For example "555 0100;\r\n 555 0101 \n" becomes "555 0100;555 0101". Semicolons inside a
    // line stay, so a line that already holds several numbers keeps them.
    QStringList numbers;
    for (const QString& line : LinesOf(text)) {
        QString number = line.trimmed();
        // Separators at the end of a line go, since join() adds its own and two in a row would
        // leave an empty entry between them.
        while (number.endsWith(';')) {
            number.chop(1);
        }
        // Trimmed again because dropping a semicolon can bare a blank: "123 ;" is first cut to
        // "123 " and then to "123". A line of semicolons alone leaves nothing and is skipped.
        if (!number.trimmed().isEmpty()) {
            numbers.push_back(number.trimmed());
        }
    }
    return numbers.join(';');
}

// Picks the reading by the control's Qt type. An unknown id or a control of another type gives "",
// because qobject_cast of null is null and every branch is passed over.
std::string TextOf(const QWidget* dialog, int id) {
    const QWidget* control = FindControlWidget(dialog, id);
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text().toStdString();
    }
    if (const auto* lines = qobject_cast<const QPlainTextEdit*>(control)) {
        return lines->toPlainText().toStdString();
    }
    if (const auto* list = qobject_cast<const QComboBox*>(control)) {
        return list->currentText().toStdString();
    }
    // Covers the date and the time pickers, both derived from QDateTimeEdit. The text is what the
    // picker displays, so the stored value has the picker's format, which ApplyDate and ApplyTime
    // must be able to parse back.
    if (const auto* picker = qobject_cast<const QDateTimeEdit*>(control)) {
        return picker->text().toStdString();
    }
    return {};
}

// Writes edits only; drop-down lists and pickers are left untouched without a word. Those are
// restored by SelectLoadedCoverPage, ApplyDate and ApplyTime.
void SetTextOf(QWidget* dialog, int id, const std::string& text) {
    QWidget* control = FindControlWidget(dialog, id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(QString::fromStdString(text));
    } else if (auto* lines = qobject_cast<QPlainTextEdit*>(control)) {
        lines->setPlainText(QString::fromStdString(text));
    }
}

// Gives the 1 or 0 that the settings hold; a missing control counts as unchecked.
std::int32_t CheckStateOf(const QWidget* dialog, int id) {
    const auto* button = qobject_cast<const QAbstractButton*>(FindControlWidget(dialog, id));
    return button && button->isChecked() ? 1 : 0;
}

// A radio button is only ever set here, never cleared by its partner: the
// file may say both or neither.
void SetCheckStateOf(QWidget* dialog, int id, std::int32_t state) {
    auto* button = qobject_cast<QAbstractButton*>(FindControlWidget(dialog, id));
    if (!button) {
        return;
    }
    // An exclusive group refuses to uncheck its checked button and clears the partner of one being
    // checked. Lifting that for the one call changes this button alone; turning it back on leaves
    // the states as they are until the next click.
    QButtonGroup* group = button->group();
    if (group) {
        group->setExclusive(false);
    }
    // Any stored number but 1 means unchecked.
    button->setChecked(state == 1);
    if (group) {
        group->setExclusive(true);
    }
}

// Works on a copy, so the recorded starting rectangle passed in is never moved itself.
QRect ShiftedUp(QRect rect, int by) {
    rect.translate(0, -by);
    return rect;
}

} // namespace

CNorvikUIDlg::CNorvikUIDlg(const std::string& commandLine, QWidget* parent)
    : QDialog(parent), m_commandLine(commandLine) {
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(ResourcePath(kApplicationIcon, kResourceIcon)));
    setFont(MakeFont(kNorvikTemplateFont));
    // Comes before everything that looks up a control, since the controls are created here.
    LayOut();
    m_progressTimer.setInterval(kJobProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { ShowJobProgress(); });
    // Connected before the stored settings are applied: textChanged also fires for setText(), so a
    // line break in a stored value is taken out as well.
    KeepSingleLineFieldsOnOneLine();
    SelectCarriedOverNumbersOnFocus();
    NameControlsForScreenReaders();
    Connect();

    auto* link = FindControl<CHyperLink>(this, kMakerLink);
    link->SetTarget(kMakerAddress);
    link->SetLinkColours(QColor(kLinkColour), QColor(kLinkColour), QColor(kLinkColour));
    link->Attach();

    // SelectLoadedCoverPage and ApplyJobSettings below read m_jobSettings, so the loading has to
    // come first.
    LoadJobSettings(m_ini, m_jobSettings);
    auto* addressBook = FindControl<QComboBox>(this, kAddressBook);
    // Put at the front and selected, so the list opens on the prompt rather than on an entry.
    addressBook->insertItem(0, kAddressBookPrompt);
    addressBook->setCurrentIndex(0);

    AddSpooledDocument();
    // Must follow LayOut and precede SelectLoadedCoverPage. Filling an empty QComboBox makes its
    // first item current, which already runs UpdateCoverPageLayout, and that computes from the
    // rectangles recorded here; recorded later, they could be those of the shrunken window.
    RecordInitialGeometry();
    SelectLoadedCoverPage();
    // Called outright because SelectLoadedCoverPage sets the final choice with signals blocked.
    UpdateCoverPageLayout();
    ApplyJobSettings();
    BringToFront();
}

CNorvikUIDlg::~CNorvikUIDlg() = default;

void CNorvikUIDlg::LayOut() {
    const QRect area = DialogUnitsRect(0, 0, kTemplateSize.width(), kTemplateSize.height());
    const auto rows = SendControls();
    CreateNorvikControls(this, rows);
    // Ties each spin button to its edit, which works only once both have been created.
    FindControl<CSpinButton>(this, kRetryDaysSpin)->SetBuddy(FindControl<QLineEdit>(this, kRetryDays));
    FindControl<CSpinButton>(this, kMaxDialsSpin)->SetBuddy(FindControl<QLineEdit>(this, kMaxDials));
    setFixedSize(area.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred within the part of the screen that panels leave free: the centre less half the
        // window's width and height. Without a screen the window stays where it is.
        move(screen->availableGeometry().center() - QPoint(area.width() / 2, area.height() / 2));
    }
}

void CNorvikUIDlg::Connect() {
    connect(FindControl<QPushButton>(this, kSend), &QPushButton::clicked, this, [this] { OnSend(); });
    connect(FindControl<QPushButton>(this, kClose), &QPushButton::clicked, this, [this] { OnClose(); });
    // Stores the window's present values and opens nothing; whether the saving worked is not
    // looked at here.
    connect(FindControl<QPushButton>(this, kConfigure), &QPushButton::clicked, this,
            [this] { CollectJobSettings(); });
    connect(FindControl<QComboBox>(this, kCoverPageChoice), &QComboBox::currentIndexChanged, this,
            [this] { UpdateCoverPageLayout(); });
    // The clicked signal comes from the user alone, not from setChecked(), which is why
    // ApplyJobSettings calls UpdateScheduleControls itself.
    connect(FindControl<QCheckBox>(this, kSchedule), &QCheckBox::clicked, this,
            [this] { UpdateScheduleControls(); });
    connect(FindControl<QPushButton>(this, kPreviousDocument), &QPushButton::clicked, this,
            [this] { SelectPreviousDocument(); });
    connect(FindControl<QPushButton>(this, kNextDocument), &QPushButton::clicked, this,
            [this] { SelectNextDocument(); });
    // The press that begins a double click has already made its row the current one, which is the
    // row previewed.
    connect(FindControl<QListWidget>(this, kDocuments), &QListWidget::itemDoubleClicked, this,
            [this] { PreviewSelectedDocument(); });
}

// Keeps the full layout, with the cover page's fields, as the fixed base for
// UpdateCoverPageLayout. Of the window's rectangle just the width and height are used later.
void CNorvikUIDlg::RecordInitialGeometry() {
    m_initialSendRect = FindControlWidget(this, kSend)->geometry();
    m_initialCloseRect = FindControlWidget(this, kClose)->geometry();
    m_initialConfigureRect = FindControlWidget(this, kConfigure)->geometry();
    m_initialRect = geometry();
}

void CNorvikUIDlg::SelectLoadedCoverPage() {
    auto* choice = FindControl<QComboBox>(this, kCoverPageChoice);
    // Both go in at the front, so kInclude ends at index 0 and kExclude at 1.
    // UpdateCoverPageLayout takes index 0 for the included cover page, so this order matters.
    choice->insertItem(0, kExclude);
    choice->insertItem(0, kInclude);
    // The first item that begins with the stored value, from the second
    // item round to the first; none matching leaves no selection.
    const QString stored = QString::fromStdString(m_jobSettings.coverPage);
    int chosen = -1;
    // With these two items, step 1 tries index 1 and step 2 wraps to index 0. An empty stored
    // value is a prefix of anything and therefore selects index 1, kExclude.
    for (int step = 1; step <= choice->count() && chosen < 0; ++step) {
        const int index = step % choice->count();
        if (choice->itemText(index).startsWith(stored, Qt::CaseInsensitive)) {
            chosen = index;
        }
    }
    const QSignalBlocker quiet(choice);
    choice->setCurrentIndex(chosen);
}

void CNorvikUIDlg::UpdateCoverPageLayout() {
    // No selection is index -1 and counts as excluded, so the fields are hidden then too.
    const bool include = FindControl<QComboBox>(this, kCoverPageChoice)->currentIndex() == 0;
    for (const int id : kCoverPageFields) {
        FindControlWidget(this, id)->setVisible(include);
    }
    // The shift is taken from the recorded rectangles, never from the present ones, so repeated
    // calls do not add up: excluding twice moves the buttons once, and including puts them back
    // exactly.
    const int shift = include ? 0 : kCoverFieldsHeight;
    // Only the size changes: the window keeps its top-left corner.
    setFixedSize(m_initialRect.width(), m_initialRect.height() - shift);
    FindControlWidget(this, kSend)->setGeometry(ShiftedUp(m_initialSendRect, shift));
    FindControlWidget(this, kClose)->setGeometry(ShiftedUp(m_initialCloseRect, shift));
    FindControlWidget(this, kConfigure)->setGeometry(ShiftedUp(m_initialConfigureRect, shift));
}

void CNorvikUIDlg::UpdateScheduleControls() {
    const bool scheduled = FindControl<QCheckBox>(this, kSchedule)->isChecked();
    for (const int id : kScheduleControls) {
        FindControlWidget(this, id)->setEnabled(scheduled);
    }
}

// Copies the controls into m_jobSettings and saves them; false means the saving failed, though
// m_jobSettings holds the new values even then. CheckSendable, HandFaxJobToService and MarkSent
// read m_jobSettings rather than the controls, so a Send has to run this first.
bool CNorvikUIDlg::CollectJobSettings() {
    JobSettings& s = m_jobSettings;
    s.coverPage = TextOf(this, kCoverPageChoice);
    s.receipient = TextOf(this, kRecipient);
    s.subject = TextOf(this, kSubject);
    s.remarks = TextOf(this, kRemarks);
    s.faxNumbers = TextOf(this, kFaxNumbers);
    s.sendIndividually = CheckStateOf(this, kSendIndividually);
    s.sendSingleFax = CheckStateOf(this, kSendSingleFax);
    s.addressBook = TextOf(this, kAddressBook);
    s.schSendPost = CheckStateOf(this, kPostpone);
    s.schSendImm = CheckStateOf(this, kSendImmediate);
    // Stored whether or not Postpone is chosen; the two check states above say which applies.
    s.schPostPonDate = TextOf(this, kPostponedDate);
    s.schPostPonTime = TextOf(this, kPostponedTime);
    s.keepTryingDay = TextOf(this, kRetryDays);
    s.keepTryingHour = TextOf(this, kRetryTime);
    s.maxDial = TextOf(this, kMaxDials);
    s.scheduleTrue = CheckStateOf(this, kSchedule);
    return SaveJobSettings(m_ini, m_jobSettings);
}

// The way back from CollectJobSettings, except for the cover page choice, set by
// SelectLoadedCoverPage, and the address book, which stays on its prompt.
void CNorvikUIDlg::ApplyJobSettings() {
    const JobSettings& s = m_jobSettings;
    SetTextOf(this, kRecipient, s.receipient);
    SetTextOf(this, kSubject, s.subject);
    SetTextOf(this, kRemarks, s.remarks);
    SetTextOf(this, kFaxNumbers, s.faxNumbers);
    // Numbers left from an earlier job are selected when the field gets the focus, so that typing
    // replaces them; an empty field has nothing to replace.
    m_numbersCarriedOver = !s.faxNumbers.empty();
    SetCheckStateOf(this, kSendIndividually, s.sendIndividually);
    SetCheckStateOf(this, kSendSingleFax, s.sendSingleFax);
    SetCheckStateOf(this, kPostpone, s.schSendPost);
    SetCheckStateOf(this, kSendImmediate, s.schSendImm);
    // The stored date and time are restored just for a postponed job; otherwise the pickers keep
    // the values they were created with.
    if (FindControl<QRadioButton>(this, kPostpone)->isChecked()) {
        ApplyDate(s.schPostPonDate);
        ApplyTime(kPostponedTime, s.schPostPonTime);
    }
    SetTextOf(this, kRetryDays, s.keepTryingDay);
    ApplyTime(kRetryTime, s.keepTryingHour);
    SetTextOf(this, kMaxDials, s.maxDial);
    FindControl<QCheckBox>(this, kSchedule)->setChecked(s.scheduleTrue == 1);
    UpdateScheduleControls();
}

void CNorvikUIDlg::ApplyDate(const std::string& text) {
    // Text that does not parse leaves the picker's date as it was.
    const auto date = ParsePostponedDate(text);
    if (date) {
        FindControl<QDateEdit>(this, kPostponedDate)->setDate(QDate(date->year, date->month, date->day));
    }
}

void CNorvikUIDlg::ApplyTime(int pickerId, const std::string& text) {
    const auto time = ParseClockTime(text);
    if (!time) {
        return;
    }
    auto* picker = FindControl<QTimeEdit>(this, pickerId);
    // The stored text has no seconds to give, so the picker's own are kept: at 10:20:45, a stored
    // hour 8 and minute 30 give 08:30:45.
    const QTime current = picker->time();
    picker->setTime(QTime(time->hour, time->minute, current.second()));
}

// The caller learns the result from the outcome: a fax was handed over exactly when faxJobFolder
// is not empty.
SendOutcome CNorvikUIDlg::OnSend() {
    SendOutcome outcome;
    // Message boxes and the work off the window's thread let events through, so a second call can
    // come in before the first has returned. It gets an empty outcome and changes nothing.
    if (m_sending) {
        return outcome;
    }
    m_sending = true;
    auto* send = FindControl<QPushButton>(this, kSend);
    send->setEnabled(false);
    // Both are fixed before anything that waits. A print job arriving during this Send adds a
    // checked row that is not part of the job, and MarkSent must not uncheck it.
    const std::vector<int> rows = CheckedRows();
    const std::vector<std::string> documents = CheckedDocuments();
    outcome.settingsSaved = CollectJobSettings();
    if (!outcome.settingsSaved) {
        // Nothing would reach the fax service: the user must know.
        ShowMessage(kSendErrorCaption,
                    "The job settings could not be saved in " + GetSettingsFolder() +
                        ". The fax was not handed to the fax service.",
                    MessageIcon::Error);
    } else if (CheckSendable(documents)) {
        const bool coverIncluded = m_jobSettings.coverPage == kInclude;
        // Without a cover page no cover tool is needed.
        outcome.postScriptCoverPage = coverIncluded ? MakePostScriptCoverPage() : "";
        // An empty path is a failure only when a cover page was asked for; without one it is the
        // normal case and the job goes on.
        if (coverIncluded && outcome.postScriptCoverPage.empty()) {
            ShowMessage(kSendErrorCaption,
                        "The cover page could not be made. The fax was not handed to the fax service.",
                        MessageIcon::Error);
        } else {
            outcome.faxJobFolder = HandFaxJobToService(outcome.postScriptCoverPage, documents);
            // The job folder holds its own copy.
            RemoveJobFile(outcome.postScriptCoverPage);
        }
    }
    m_sending = false;
    // Nothing was handed over, so the button works again at once, and the rows stay checked for
    // another try.
    if (outcome.faxJobFolder.empty()) {
        send->setEnabled(true);
        return outcome;
    }
    // Set before MarkSent, which ends up in ShowSendNotice; that one does nothing while this is
    // empty.
    m_lastSendTime = QTime::currentTime().toString(kSentTimeFormat);
    MarkSent(rows, outcome.faxJobFolder);
    // The second click of a double click belongs to the Send just made.
    QTimer::singleShot(QApplication::doubleClickInterval(), send, [send] { send->setEnabled(true); });
    return outcome;
}

bool CNorvikUIDlg::CheckSendable(const std::vector<std::string>& documents) {
    // Judged on the split numbers, not on the raw text, so a field without a single usable number
    // is refused as well.
    if (SplitFaxNumbers(m_jobSettings.faxNumbers).empty()) {
        ShowMessage(kSendErrorCaption, kNoNumberMessage, MessageIcon::Warning);
        return false;
    }
    if (documents.empty() && m_jobSettings.coverPage != kInclude) {
        ShowMessage(kSendErrorCaption, kNothingToSendMessage, MessageIcon::Warning);
        return false;
    }
    // Reached with the cover page included, the other case having returned above. Any answer but
    // Yes calls the Send off, and No is the default.
    if (documents.empty()) {
        const std::string question = QString(kCoverPageAloneQuestion)
                                         .arg(QString::fromStdString(m_jobSettings.faxNumbers))
                                         .toStdString();
        return ShowMessage(kSendErrorCaption, question, MessageIcon::Warning,
                           MessageButtons::YesNoDefaultNo) == MessageAnswer::Yes;
    }
    return true;
}

// The cover tools run off the window's thread: the window keeps painting
// and gathering print jobs, and clicks meanwhile (a second one on Send) are
// dropped.
std::string CNorvikUIDlg::MakePostScriptCoverPage() {
    const std::string base = NorvikBaseFolder();
    // Read here because widgets may be touched on the window's thread alone; the work below sees
    // these copies.
    const CoverPageTexts texts{TextOf(this, kRecipient), TextOf(this, kSubject), TextOf(this, kRemarks)};
    std::string postScript;
    RunWorkKeepingWindowsAlive([&] {
        // Three steps, each fed by the one before: text page, stamped page, PostScript. If
        // stamping gives nothing the conversion is skipped and postScript stays empty, which
        // OnSend reports as a failed cover page.
        const std::string textPage = CreateCoverPage(base, texts);
        const std::string combined = StampCoverPage(base, textPage);
        if (!combined.empty()) {
            postScript = ConvertCoverPageToPostScript(base, combined, GetTempFolder());
        }
        // Neither is wanted once the PostScript page exists (or could not be
        // made); the text page is normally gone already.
        RemoveJobFile(textPage);
        if (!combined.empty()) {
            RemoveJobFile(combined);
        }
    });
    return postScript;
}

std::vector<int> CNorvikUIDlg::CheckedRows() const {
    const auto* list = FindControl<QListWidget>(this, kDocuments);
    std::vector<int> rows;
    // Bounded by both the list and the paths, as CheckedDocuments uses each row as an index into
    // the paths. The rows come out in ascending order.
    for (int row = 0; row < list->count() && row < static_cast<int>(m_documents.paths.size()); ++row) {
        if (list->item(row)->checkState() == Qt::Checked) {
            rows.push_back(row);
        }
    }
    return rows;
}

void CNorvikUIDlg::MarkSent(const std::vector<int>& rows, const std::string& jobFolder) {
    auto* list = FindControl<QListWidget>(this, kDocuments);
    // Rows noted at the start of the Send still name the same documents, since new ones are only
    // added at the end.
    for (const int row : rows) {
        list->item(row)->setCheckState(Qt::Unchecked);
    }
    SentJob job;
    // The job is known later by its folder's last part: "/outbox/job7" gives "job7". A path ending
    // in a slash would give an empty name.
    job.name = std::filesystem::path(jobFolder).filename().string();
    job.destinations = SplitFaxNumbers(m_jobSettings.faxNumbers).size();
    job.rows = rows;
    job.time = QTime::currentTime().toString(kSentTimeFormat);
    m_sentJobs.push_back(std::move(job));
    // The next job most often goes elsewhere: typing replaces these numbers.
    m_numbersCarriedOver = true;
    ShowJobProgress();
    // Started after the first update, which stops the timer when no job is left to follow. If this
    // job is already finished, the next tick stops it again.
    m_progressTimer.start();
}

// Each followed job's lines say when it was sent and what the fax service
// made of it so far.
void CNorvikUIDlg::ShowJobProgress() {
    auto* list = FindControl<QListWidget>(this, kDocuments);
    const std::string base = NorvikBaseFolder();
    bool following = false;
    for (SentJob& job : m_sentJobs) {
        // A finished job's lines keep their last text, and its folder is no longer read.
        if (job.finished) {
            continue;
        }
        const FaxJobProgress progress = ReadFaxJobProgress(base, job.name);
        // Followed until HylaFAX is finished with each queued fax.
        job.finished = progress.finished && progress.queued == 0;
        following = following || !job.finished;
        const std::string said = DescribeFaxJobProgress(progress, job.destinations);
        // The arg() with two arguments fills both places in one pass, so a percent sign within the
        // progress text is not mistaken for a place to fill.
        const QString mark = said.empty()
                                 ? QString(kSentMark).arg(job.time)
                                 : QString(kSentMarkWithProgress).arg(job.time, QString::fromStdString(said));
        // Built each time from the stored line, not from the row's present text, so a new mark
        // replaces the old one instead of being added to it.
        for (const int row : job.rows) {
            list->item(row)->setText(
                QString::fromStdString(m_documents.lines[static_cast<std::size_t>(row)]) + mark);
        }
    }
    if (!following) {
        m_progressTimer.stop();
    }
    // Also brought up to date on the tick that stops the timer, so the notice ends with the
    // service's state at that moment.
    ShowSendNotice();
}

// A job waits in the outbox, unseen, while no service runs: the notice
// says so, and follows the service starting and stopping for as long as a
// sent job is followed.
void CNorvikUIDlg::ShowSendNotice() {
    // Before the first Send the notice keeps its opening text from SendControls.
    if (m_lastSendTime.isEmpty()) {
        return;
    }
    const bool served = IsFaxServiceRunning(NorvikBaseFolder());
    const QString said = QString(served ? kSentNotice : kSentWithoutServiceNotice).arg(m_lastSendTime);
    auto* notice = FindControl<QLabel>(this, kNotice);
    // A screen reader announces every new text: an unchanged one is not set
    // again.
    if (notice->text() != said) {
        notice->setText(said);
    }
}

bool CNorvikUIDlg::HasUnsentDocuments() const {
    // A document is sent once it is part of a job; the jobs hold their rows.
    std::set<int> sent;
    for (const SentJob& job : m_sentJobs) {
        sent.insert(job.rows.begin(), job.rows.end());
    }
    return sent.size() < m_documents.lines.size();
}

std::vector<std::string> CNorvikUIDlg::CheckedDocuments() const {
    std::vector<std::string> documents;
    for (const int row : CheckedRows()) {
        documents.push_back(m_documents.paths[static_cast<std::size_t>(row)]);
    }
    return documents;
}

std::string CNorvikUIDlg::HandFaxJobToService(const std::string& postScriptCoverPage,
                                              const std::vector<std::string>& documents) {
    // The job carries the settings of this Send, not whatever the shared
    // settings file holds by the time the job is written.
    const FaxJobContents contents{GetSettingsFilePath(), postScriptCoverPage, documents};
    // A copy, because the window stays alive during the writing and a click on Configure would
    // change m_jobSettings while the job is being written.
    const JobSettings settings = m_jobSettings;
    FaxJobFolderResult written;
    RunWorkKeepingWindowsAlive([&] { written = WriteFaxJobFolder(NorvikBaseFolder(), contents, settings); });
    if (!written.error.empty()) {
        ShowMessage(kSendErrorCaption, written.error + " The fax was not handed to the fax service.",
                    MessageIcon::Error);
    }
    // OnSend decides by this alone whether the fax was handed over; the error has been shown by
    // then.
    return written.folder;
}

// For a later start's print job, on the window's thread. AddSpooledDocument reads m_commandLine,
// so that is replaced first. The window comes forward even when the line added no document.
void CNorvikUIDlg::AcceptCommandLine(const std::string& commandLine) {
    m_commandLine = commandLine;
    AddSpooledDocument();
    BringToFront();
}

int CNorvikUIDlg::AddSpooledDocument() {
    // The namespace is needed: the member of the same name would otherwise hide the free function.
    // That one extends m_documents first, and the row below follows it.
    const int added = orvane::AddSpooledDocument(m_commandLine, m_documents);
    if (added == 1) {
        auto* list = FindControl<QListWidget>(this, kDocuments);
        // Giving the list as parent appends the item and hands its ownership to the list.
        auto* item = new QListWidgetItem(QString::fromStdString(m_documents.lines.back()), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // The newest document becomes the current one, from which the previous and next buttons
        // move on.
        list->setCurrentRow(list->count() - 1);
    }
    return added;
}

void CNorvikUIDlg::SelectPreviousDocument() {
    auto* list = FindControl<QListWidget>(this, kDocuments);
    // Does nothing on the first row, and nothing without a current row, where the result would be
    // -2.
    if (list->currentRow() - 1 >= 0) {
        list->setCurrentRow(list->currentRow() - 1);
    }
}

void CNorvikUIDlg::SelectNextDocument() {
    auto* list = FindControl<QListWidget>(this, kDocuments);
    // Without a current row, -1 + 1 gives 0, so the first document is selected; in an empty list 0
    // < 0 fails and nothing happens.
    if (list->currentRow() + 1 < list->count()) {
        list->setCurrentRow(list->currentRow() + 1);
    }
}

void CNorvikUIDlg::PreviewSelectedDocument() {
    const int row = FindControl<QListWidget>(this, kDocuments)->currentRow();
    if (row < 0 || row >= static_cast<int>(m_documents.paths.size())) {
        return;
    }
    NorvikPreviewDlg preview(this);
    preview.SetDocumentPath(m_documents.paths[row]);
    if (!m_previewDocumentsFolder.empty()) {
        preview.SetDocumentsFolder(m_previewDocumentsFolder);
    }
    // Sent before exec() blocks, so a receiver can still set up or watch the preview. The pointer
    // is good only until this method returns, as the preview lives on its stack.
    emit previewOpening(&preview);
    preview.exec();
}

void CNorvikUIDlg::ShowAboutBox() {
    CAboutDlg about(this);
    about.exec();
}

void CNorvikUIDlg::BringToFront() {
    BringWindowForward(this);
}

// The window keeps gathering print jobs while the question is open, and a
// job it took was acknowledged to its start, which has let it go: a Yes
// given before it arrived does not cover it, so the question is asked again,
// naming what came.
bool CNorvikUIDlg::AskToClose() {
    std::string question = kCloseQuestion;
    for (;;) {
        // Counted before the question opens, to be compared with the count once it is answered.
        const std::size_t listed = m_documents.lines.size();
        if (ShowMessage("", question, MessageIcon::Information, MessageButtons::YesNo) !=
            MessageAnswer::Yes) {
            return false;
        }
        if (m_documents.lines.size() == listed) {
            return true;
        }
        std::string arrived;
        // With 2 listed before and 4 now, rows 2 and 3 are named, each in quotes and separated by
        // commas. The text starts afresh each round, so only the latest arrivals are named.
        for (std::size_t row = listed; row < m_documents.lines.size(); ++row) {
            arrived += std::string(arrived.empty() ? "" : ", ") + "\"" + m_documents.lines[row] + "\"";
        }
        question = std::string(kArrivedWhileAskingQuestion) + arrived + ". " + kCloseQuestion;
    }
}

// The close box always asks, as it always has.
void CNorvikUIDlg::closeEvent(QCloseEvent* event) {
    if (!AskToClose()) {
        // Without this the close would go on and the window would disappear despite the No.
        event->ignore();
        return;
    }
    // QDialog's close goes through reject(), which must not ask again.
    m_closeConfirmed = true;
    QDialog::closeEvent(event);
    // Taken back at once, so that a later Escape on a window shown again asks as usual.
    m_closeConfirmed = false;
}

// The gathered print jobs cannot be brought back without printing again.
bool CNorvikUIDlg::MayCloseWithUnsentDocuments() {
    // The question is put only when something is unsent; with each document in a job the window
    // closes without asking.
    return !HasUnsentDocuments() || AskToClose();
}

void CNorvikUIDlg::OnClose() {
    if (MayCloseWithUnsentDocuments()) {
        // Unlike reject(), accept() asks nothing, so the user sees the question once.
        accept();
    }
}

void CNorvikUIDlg::reject() {
    // Escape arrives here through QDialog, and so does a close already confirmed in closeEvent,
    // which the flag lets pass.
    if (m_closeConfirmed || MayCloseWithUnsentDocuments()) {
        QDialog::reject();
    }
}

void CNorvikUIDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        // No default button: Enter on a button presses it; in a field, a
        // list or a picker it does nothing (it must not end the window with
        // the gathered print jobs).
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void CNorvikUIDlg::KeepSingleLineFieldsOnOneLine() {
    for (const int id : kSingleLineFields) {
        auto* field = FindControl<QLineEdit>(this, id);
        const bool numbers = id == kFaxNumbers;
        connect(field, &QLineEdit::textChanged, field, [field, numbers](const QString& text) {
            if (text.contains('\n') || text.contains('\r')) {
                // Setting the text fires textChanged again from within, but the new text has no
                // break, so the second pass stops at the test above. In the subject, "Offer\nPage
                // 2" becomes "Offer".
                field->setText(numbers ? NumbersOnOneLine(text) : FirstLineOf(text));
            }
        });
    }
}

void CNorvikUIDlg::SelectCarriedOverNumbersOnFocus() {
    auto* numbers = FindControl<QLineEdit>(this, kFaxNumbers);
    // Sends the field's events through eventFilter below, which waits for the focus to arrive.
    numbers->installEventFilter(this);
    // Once the user has typed, the numbers are this job's own.
    connect(numbers, &QLineEdit::textEdited, this, [this] { m_numbersCarriedOver = false; });
}

bool CNorvikUIDlg::eventFilter(QObject* watched, QEvent* event) {
    // The flag stays set after the selection, so each new focus selects the numbers again until
    // the user types.
    if (event->type() == QEvent::FocusIn && m_numbersCarriedOver) {
        auto* numbers = FindControl<QLineEdit>(this, kFaxNumbers);
        if (watched == numbers) {
            // After the click that gave the focus has placed the cursor.
            QTimer::singleShot(0, numbers, [numbers] { numbers->selectAll(); });
        }
    }
    // The focus event is passed on, so the field still handles it in its usual way.
    return QDialog::eventFilter(watched, event);
}

void CNorvikUIDlg::NameControlsForScreenReaders() {
    for (const AccessibleName& entry : kAccessibleNames) {
        FindControlWidget(this, entry.id)->setAccessibleName(QString::fromUtf8(entry.name));
    }
    // Goes through the labels by text because those beside the fields mostly have no id of their
    // own. A label without an entry, such as the support notice, gets no buddy.
    for (QLabel* label : findChildren<QLabel*>()) {
        for (const LabelBuddy& entry : kLabelBuddies) {
            if (label->text() == QString::fromUtf8(entry.label)) {
                label->setBuddy(FindControlWidget(this, entry.id));
            }
        }
    }
    NameScrollBarsIn(this);
}

void CNorvikUIDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(kAboutEntry, this, [this] { ShowAboutBox(); });
    // Runs until an entry is chosen or the menu is dismissed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

} // namespace orvane
