/*
 * Runs the send window from a captured print job to the sent fax. A worker thread converts the job
 * while the window's own thread loads countries and cover pages behind the Loading view; whichever
 * ends second opens the Send view through ShowSendViewWhenReady. From then on the user's actions
 * change m_recipients, m_country and m_coverPageFlag, and OnSend gathers them into one SendInput.
 * The recipient rows are only a picture of m_recipients, so each change to it is followed by
 * BuildRecipientRows. The destructor ends the conversion and removes the job's files.
 */
#include "lumioui_dlg.h"

#include "cloudclient/dialogs/contacts_dlg.h"
#include "cloudclient/dialogs/dialog_controls.h"
#include "cloudclient/dialogs/fax_container.h"
#include "cloudclient/dialogs/login_dlg.h"
#include "cloudclient/dialogs/masked_number_edit.h"
#include "cloudclient/dialogs/my_combo_box.h"
#include "cloudclient/dialogs/picture_box_ex.h"
#include "cloudclient/print_job.h"
#include "cloudclient/send_flow.h"
#include "cloudclient/startup.h"
#include "controls/control_rows.h"
#include "controls/gdipbutton.h"
#include "controls/resource_paths.h"
#include "platform/install_folder.h"
#include "platform/job_file.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace orvane {

namespace {

constexpr int kApplicationIcon = 128;
constexpr int kLoadingBitmap = 147;
constexpr int kSendBitmap = 157;
constexpr int kCoverPageBitmap = 158;
constexpr int kLoadingGif = 146;
constexpr int kCountryTableCsv = 407;
constexpr int kFlagMapCsv = 437;
constexpr int kEmptyDocumentTimerMs = 500;
// Long enough for any first paint; after it, an unpainted window is
// initialised all the same.
constexpr int kUnpaintedInitialisationMs = 1000;
constexpr int kMenuItemWidth = 250;
constexpr int kMenuItemHeight = 40;
constexpr int kMenuMaxHeight = 800;
constexpr int kMenuAnchorDx = 1;
constexpr int kMenuAnchorDy = 10;
constexpr int kMenuBelowAnchor = 15;
constexpr QRect kRecipientListGeometry{95, 191, 433, 80};
// A thin bar under the Send button while a fax uploads.
constexpr QRect kUploadProgressGeometry{200, 600, 160, 6};
// The bar counts in thousandths, not bytes, so the size of the fax never has to fit the bar's int
// range.
constexpr int kProgressSteps = 1000;
constexpr const char* kRecipientListName = "Recipients";
constexpr const char* kRecipientListDescription = "The numbers and contacts the fax goes to";
constexpr const char* kCountryMenuName = "Country";
constexpr const char* kCountryMenuDescription = "Countries and their dial codes";

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kLabelColour = qRgb(52, 74, 94);

const FontDescription F1{kFaceSegoeUi, 12, 500};
const FontDescription F2{kFaceSegoeUiSemibold, 20, 400};
const FontDescription F5{kFaceSegoeUiSemibold, 13, 400};
const FontDescription F6{kFaceSegoeUi, 20, 400};
const FontDescription F7{kFaceSegoeUi, 14, 400};

using D = CLumioUIDlg;

// In tab order; statics anywhere.
const ControlRow kSendControls[] = {
    StaticText(D::kTitle, {25, 8, 250, 22}, F1, nullptr, kBlack),
    StaticText(D::kLoadingText, {239, 238, 74, 38}, F2, "Loading", kBlack),
    Named(AnimatedPicture(D::kLoadingPicture, {239, 306, 74, 8}, kLoadingGif), "Loading",
          "Plays while the window gets ready"),
    StaticText(D::kFaxNumbersTitle, {93, 50, 200, 26}, F2, "Fax Number(s)", kBlack),
    StaticText(D::kFaxNumberLabel, {93, 97, 200, 22}, F5, "FAX NUMBER", kLabelColour),
    StaticText(D::kCoverPageTitle, {93, 270, 105, 28}, F2, "Cover Page", kBlack),
    StaticText(D::kDeliverToLabel, {93, 310, 105, 14}, F5, "DELIVER TO", kLabelColour),
    StaticText(D::kSubjectLabel, {318, 310, 200, 14}, F5, "SUBJECT", kLabelColour),
    StaticText(D::kNotesLabel, {93, 397, 200, 14}, F5, "NOTES", kLabelColour),
    StaticText(D::kCoverPageLabel, {93, 470, 200, 14}, F5, "COVER PAGE", kLabelColour),
    // The rest in tab order.
    Named(ImageButton(D::kCountryArrow, {117, 134, 16, 16}, 406), "Country",
          "Opens the list of countries for the fax number"),
    Named(Control(D::kFlag, ControlKind::PushButton, {100, 134, 16, 16}), "Country",
          "Shows the flag of the chosen country and opens the list of countries"),
    Named(WindowButton(D::kMinimise, {496, 12, 12, 12}, {156, 155, 154}), "Minimise", "Minimises the window"),
    Named(WindowButton(D::kClose, {533, 12, 12, 12}, {150, 149, 148}), "Close",
          "Closes the window without sending the fax"),
    Named(ImageButton(D::kChangeKey, {7, 45, 48, 48}, {405, 404, 403}), "Change key",
          "Signs in with another application key"),
    Named(Control(D::kNumberField, ControlKind::MaskedEdit, {134, 128, 270, 30}, F6), "Fax number",
          "A fax number to add, in the format of the chosen country"),
    Named(ImageButton(D::kContacts, {439, 127, 30, 30}, {410, 409, 408}), "Contacts",
          "Chooses recipients from your contacts"),
    Named(ImageButton(D::kAddNumber, {472, 127, 30, 30}, {161, 160, 159}), "Add number",
          "Adds the typed fax number to the recipients"),
    Named(ImageButton(D::kAddCoverPage, {205, 273, 88, 26}, 166), "Add cover page",
          "Sends a cover page before the document"),
    Named(Control(D::kDeliverTo, ControlKind::Edit, {102, 355, 183, 20}, F7), "Deliver to",
          "Whom the cover page names"),
    Named(Control(D::kSubject, ControlKind::Edit, {324, 355, 183, 20}, F7), "Subject",
          "The subject on the cover page"),
    Named(Control(D::kNotes, ControlKind::Edit, {102, 430, 404, 20}, F7), "Notes", "Notes on the cover page"),
    Named(Control(D::kCoverPageList, ControlKind::ComboBox, {102, 500, 400, 20}, F7), "Cover page",
          "The cover page to send"),
    Named(ImageButton(D::kSend, {200, 554, 160, 40}, {170, 169, 168}), "Send",
          "Sends the fax to the recipients"),
    Named(ImageButton(D::kRemoveCoverPage, {205, 273, 88, 26}, 167), "Remove cover page",
          "Sends the document without a cover page"),
};

// Tells in which views a control is visible. Controls without a row, namely the title, Minimise,
// Close and Change key, stay visible in every view; the recipient list and the upload bar are
// switched in code.
struct Visibility {
    int id;
    bool loading, send, coverPage;
};

// A new control that belongs to some views only needs a row here as well as in kSendControls. Add
// and Remove cover page share one rectangle, so no view may show both.
const Visibility kViews[] = {
    {D::kLoadingText, true, false, false},
    {D::kLoadingPicture, true, false, false},
    {D::kFaxNumbersTitle, false, true, true},
    {D::kFaxNumberLabel, false, true, true},
    {D::kFlag, false, true, true},
    {D::kCountryArrow, false, true, true},
    {D::kNumberField, false, true, true},
    {D::kContacts, false, true, true},
    {D::kAddNumber, false, true, true},
    {D::kCoverPageTitle, false, true, true},
    {D::kAddCoverPage, false, true, false},
    {D::kRemoveCoverPage, false, false, true},
    {D::kDeliverToLabel, false, false, true},
    {D::kSubjectLabel, false, false, true},
    {D::kDeliverTo, false, false, true},
    {D::kSubject, false, false, true},
    {D::kNotesLabel, false, false, true},
    {D::kNotes, false, false, true},
    {D::kCoverPageLabel, false, false, true},
    {D::kCoverPageList, false, false, true},
    {D::kSend, false, true, true},
};

// A file that cannot be opened gives an empty text, the same as an empty file; the caller sees no
// error.
std::string ResourceText(int id) {
    QFile file(ResourcePath(id, kResourceCsv));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

} // namespace

CountryResources BuiltInCountryResources() {
    return {ResourceText(kCountryTableCsv), ResourceText(kFlagMapCsv)};
}

CLumioUIDlg::CLumioUIDlg(const std::string& commandLine, const std::string& key, QWidget* parent)
    : CBitmapDialog(parent), m_commandLine(commandLine), m_key(key) {
    // Must be set before StartIntake, which copies it for the worker thread.
    m_documentPath = ExtractFileArgument(m_commandLine);

    const QString caption = QString::fromStdString(VersionCaption());
    setWindowTitle(caption);
    MakeCaptionless(this);
    FixAndPlaceAboveMiddle(this, kWidth, kHeight);
    setWindowIcon(QIcon(ResourcePath(kApplicationIcon, kResourceIcon)));

    // The controls come first: Connect, ShowView and SelectCountry look them up by id and use the
    // pointers without a check.
    LayOut();
    FindControl<QLabel>(this, kTitle)->setText(caption);
    Connect();
    ShowView(View::Loading);
    // The result comes back as a queued call, so OnIntakeDone waits for the event loop and finds
    // the timer below already set up.
    StartIntake();
    // The table until the service's list, if any, has been read.
    SelectCountry(kUsaFlagNumber);

    m_emptyDocumentTimer.setSingleShot(true);
    m_emptyDocumentTimer.setInterval(kEmptyDocumentTimerMs);
    // Started only when the conversion leaves no document. The path is looked at again when the
    // half second is over: still empty, the window closes; otherwise it goes on to the Send view.
    connect(&m_emptyDocumentTimer, &QTimer::timeout, this, [this] {
        if (m_documentPath.empty()) {
            reject();
        } else {
            ShowView(View::Send);
        }
    });
}

CLumioUIDlg::~CLumioUIDlg() {
    // A conversion still running is ended; a PDF it made that the window
    // never took over goes like any document of this window.
    m_stopIntake = true;
    // Once OnIntakeDone has joined the thread it is no longer joinable and there is nothing to
    // wait for. Otherwise the join must come first, as the thread still writes to members of this
    // window.
    if (m_intakeThread.joinable()) {
        m_intakeThread.join();
        // OnIntakeDone has not run, so m_documentPath still names the captured file and only
        // m_intakePath names the PDF. Both have to go: the PDF here, the captured file below.
        if (!m_intakeDone && m_intakeResult == IntakeResult::Converted) {
            RemoveJobFile(m_intakePath);
        }
    }
    // The document is the job's own copy: it never outlives the window.
    if (!m_documentPath.empty()) {
        RemoveJobFile(m_documentPath);
    }
}

// Until the conversion is over, m_documentPath names the captured file, so
// that a window closed meanwhile still removes it.
void CLumioUIDlg::StartIntake() {
    // The thread works on its own copies of the path and folder. It writes m_intakePath and
    // m_intakeResult, which the window reads only after joining it.
    m_intakeThread = std::thread([this, job = m_documentPath, folder = GetInstallFolder()] {
        m_intakePath = job;
        m_intakeResult = ConvertPrintJob(m_intakePath, folder, CurrentTimeStamp, &m_stopIntake);
        // Queued, so the method runs on the window's thread. Qt drops the call if the window is
        // destroyed before it is delivered.
        QMetaObject::invokeMethod(this, &CLumioUIDlg::OnIntakeDone, Qt::QueuedConnection);
    });
}

void CLumioUIDlg::OnIntakeDone() {
    // Posting this call was the thread's last act, so the wait is short. The join must stay ahead
    // of the reads below, which take over what the thread wrote.
    m_intakeThread.join();
    m_documentPath = m_intakePath;
    m_intake = m_intakeResult;
    m_intakeDone = true;
    ShowSendViewWhenReady();
}

// The Send view needs both the converted job and the service's lists.
void CLumioUIDlg::ShowSendViewWhenReady() {
    // Called at the end of both the conversion and the initialisation. The first of the two calls
    // returns here and the second goes on, in whichever order they come.
    if (!m_intakeDone || !m_servicesLoaded) {
        return;
    }
    // A job that could not become a PDF is not faxed at all (its captured
    // file is no substitute): the user is told and the window closes.
    if (IntakeFailed(m_intake)) {
        TellIntakeFailure(m_intake);
        reject();
        return;
    }
    // No failure, but nothing to fax either: the window stays in its Loading view until the timer
    // decides.
    if (m_documentPath.empty()) {
        m_emptyDocumentTimer.start();
    } else {
        ShowView(View::Send);
    }
}

void CLumioUIDlg::LayOut() {
    SetBitmap(kLoadingBitmap);
    SetDragByBody(true);
    // The list is not part of the control table, so it is made, placed and named by hand.
    m_container = new CFaxContainer(this);
    m_container->setGeometry(kRecipientListGeometry);
    m_container->setAccessibleName(kRecipientListName);
    m_container->setAccessibleDescription(kRecipientListDescription);
    CreateDialogControls(this, kSendControls);
    m_container->lower();
    // Qt's tab order follows creation, which would put the list first. kRemoveCoverPage is the
    // table's last row, so the list's buttons now come after all the other controls.
    setTabOrder(FindControlWidget(this, kRemoveCoverPage), m_container);

    auto* flag = FindControl<QPushButton>(this, kFlag);
    flag->setFlat(true);
    flag->setIconSize(QSize(16, 16));
    flag->setStyleSheet("QPushButton { border: none; padding: 0; background: transparent; }");
    FindControl<CGdipButton>(this, kSend)->setDefault(true);
    for (int id : {kDeliverTo, kSubject, kNotes}) {
        FindControl<QLineEdit>(this, id)->setFrame(false);
    }
    NumberField()->setFrame(false);

    m_uploadProgress = new QProgressBar(this);
    m_uploadProgress->setObjectName(QString::number(kUploadProgress));
    // The bar does not come from the control table either, so its id is attached here.
    m_uploadProgress->setProperty(kControlIdProperty, kUploadProgress);
    m_uploadProgress->setGeometry(kUploadProgressGeometry);
    m_uploadProgress->setTextVisible(false);
    m_uploadProgress->setRange(0, kProgressSteps);
    m_uploadProgress->setAccessibleName("Upload progress");
    m_uploadProgress->setAccessibleDescription("How much of the fax has gone out");
    m_uploadProgress->hide();
}

void CLumioUIDlg::ShowUploadProgress(qint64 sent, qint64 total) {
    // An unknown or zero total gives no share to show and would divide by zero below.
    if (total <= 0) {
        return;
    }
    // Multiplied before dividing, or the result would stay 0 until the end: 1,500,000 of 6,000,000
    // bytes gives step 250. The cap on sent keeps the step within 1000, so the cast to int loses
    // nothing.
    const qint64 step = std::min<qint64>(sent, total) * kProgressSteps / total;
    m_uploadProgress->setValue(static_cast<int>(step));
    m_uploadProgress->show();
}

void CLumioUIDlg::Connect() {
    auto button = [this](int id) { return FindControl<QPushButton>(this, id); };
    connect(button(kMinimise), &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(button(kClose), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(kChangeKey), &QPushButton::clicked, this, &CLumioUIDlg::OnChangeKey);
    connect(button(kFlag), &QPushButton::clicked, this, &CLumioUIDlg::ShowCountryMenu);
    connect(button(kCountryArrow), &QPushButton::clicked, this, &CLumioUIDlg::ShowCountryMenu);
    connect(button(kAddNumber), &QPushButton::clicked, this, &CLumioUIDlg::OnAddNumber);
    connect(button(kContacts), &QPushButton::clicked, this, &CLumioUIDlg::OnChooseContacts);
    connect(button(kAddCoverPage), &QPushButton::clicked, this, &CLumioUIDlg::OnAddCoverPage);
    // Going back to the Send view only hides the cover page fields. What was typed stays in them
    // and shows again with the next Add cover page.
    connect(button(kRemoveCoverPage), &QPushButton::clicked, this, [this] { ShowView(View::Send); });
    connect(button(kSend), &QPushButton::clicked, this, &CLumioUIDlg::OnSend);
}

CMaskedNumberEdit* CLumioUIDlg::NumberField() const {
    return FindControl<CMaskedNumberEdit>(this, kNumberField);
}

void CLumioUIDlg::showEvent(QShowEvent* event) {
    CBitmapDialog::showEvent(event);
    // Only the first show counts; showing the window again neither raises it nor starts another
    // timer.
    if (!shown_) {
        shown_ = true;
        raise();
        activateWindow();
        // A window that is not painted soon (shown minimised, say) still
        // gets its cover pages.
        QTimer::singleShot(kUnpaintedInitialisationMs, this, &CLumioUIDlg::ScheduleInitialisation);
    }
}

void CLumioUIDlg::paintEvent(QPaintEvent* event) {
    CBitmapDialog::paintEvent(event);
    // Reached on every paint, but only the first one has an effect, thanks to the flag in
    // ScheduleInitialisation.
    ScheduleInitialisation();
}

// The cover pages are fetched on the window's thread, which paints nothing
// while the request runs: the Loading view reaches the screen first.
void CLumioUIDlg::ScheduleInitialisation() {
    // The first paint and the fallback timer both lead here, so the flag is what keeps the
    // initialisation to a single run.
    if (initialisationScheduled_) {
        return;
    }
    initialisationScheduled_ = true;
    // A zero delay puts the work off until control is back in the event loop, so the paint event
    // that led here can finish first.
    QTimer::singleShot(0, this, &CLumioUIDlg::FinishInitialisation);
}

// Runs once the window is on screen with its Loading view: with a slow
// service the user sees the window at once rather than nothing for as long
// as the requests take.
void CLumioUIDlg::FinishInitialisation() {
    // The country is selected again after loading because m_country is a copy taken at selection;
    // without this the mask and dial code would still be those from before the load.
    m_countries.Load(BuiltInCountryResources());
    SelectCountry(kUsaFlagNumber);
    FetchCoverPages(m_key, m_coverPages);
    FillCoverPageCombo();
    // Set without looking at what the fetch brought back, so a service that delivers no cover
    // pages does not hold the window in its Loading view.
    m_servicesLoaded = true;
    ShowSendViewWhenReady();
}

// The one place that switches views: it sets the visible controls, the background and
// m_coverPageFlag together, and OnSend relies on that flag to tell whether a cover page is wanted.
// Switching between Send and CoverPage by any other route would let picture and flag drift apart.
void CLumioUIDlg::ShowView(View view) {
    view_ = view;
    for (const auto& row : kViews) {
        const bool shown = view == View::Loading ? row.loading
                           : view == View::Send  ? row.send
                                                 : row.coverPage;
        FindControlWidget(this, row.id)->setVisible(shown);
    }
    // The list has no row in kViews and shows in both views other than Loading.
    m_container->setVisible(view != View::Loading);
    auto* picture = FindControl<CPictureBoxEx>(this, kLoadingPicture);
    switch (view) {
    case View::Loading:
        SetBitmap(kLoadingBitmap);
        // The animation runs only while Loading is shown. CoverPage does not stop it, since that
        // view is reached from Send, which already has.
        picture->Start();
        break;
    case View::Send:
        picture->Stop();
        SetBitmap(kSendBitmap);
        m_coverPageFlag = 0;
        FocusNumberField();
        break;
    case View::CoverPage:
        SetBitmap(kCoverPageBitmap);
        m_coverPageFlag = 1;
        FocusNumberField();
        break;
    }
    update();
    // Emitted on every change to Send or CoverPage, not just the first, so a receiver must expect
    // it again when the user adds or removes a cover page.
    if (view != View::Loading) {
        emit ready();
    }
}

void CLumioUIDlg::FocusNumberField() {
    NumberField()->setFocus(Qt::OtherFocusReason);
}

void CLumioUIDlg::FillCoverPageCombo() {
    auto* combo = FindControl<CMyComboBox>(this, kCoverPageList);
    // Filled afresh after each fetch. Names go in by the order of m_coverPages.names, so an index
    // into that list is also the index in the combo box, as the preselection below needs.
    combo->clear();
    for (const auto& name : m_coverPages.names) {
        combo->addItem(QString::fromStdString(name));
    }
    combo->setCurrentIndex(
        PreselectCoverPage(m_coverPages.names, LastUsedCoverPageName(), m_coverPages.defaultName));
}

// One number serves twice: it names the flag's image and picks the country. Calling this again
// replaces the mask of the number field and moves the focus there.
void CLumioUIDlg::SelectCountry(int flagNumber) {
    // Loaded by its path, so the icon takes the "@2x" form on dense screens.
    QString flag = ResourcePath(flagNumber, kResourcePng);
    // Falls back to the bitmap of the same number when there is no PNG.
    if (!QFile::exists(flag)) {
        flag = ResourcePath(flagNumber, kResourceBitmap);
    }
    auto* flagButton = FindControl<QPushButton>(this, kFlag);
    flagButton->setIcon(QIcon(flag));
    flagButton->update();
    // OnAddNumber and OnSend read the mask and dial code from m_country, so it must always match
    // the mask given to the field below.
    m_country = m_countries.Select(flagNumber);
    NumberField()->SetPromptSymbol(' ');
    NumberField()->SetMask(m_country.mask);
    FocusNumberField();
}

void CLumioUIDlg::ShowCountryMenu() {
    const QWidget* flag = FindControlWidget(this, kFlag);
    // The flag sits at (100, 134), so the anchor is (101, 144) in the window and the menu opens at
    // (101, 159), just under the number field, which ends at 158.
    const QPoint anchor = flag->mapToGlobal(QPoint(kMenuAnchorDx, kMenuAnchorDy));
    // The menu of the last click is kept until now because popup returns at once, while the menu
    // is still open. On the first click the pointer is null and delete does nothing.
    delete m_countryMenu;
    m_countryMenu = new QMenu(this);
    // The style's min-width leaves out the padding: 230 plus 8 on the left and 12 on the right
    // makes the full 250.
    m_countryMenu->setStyleSheet(
        QStringLiteral("QMenu { menu-scrollable: 1; background: white; }"
                       "QMenu::item { min-width: %1px; height: %2px; padding: 0 12px 0 8px; }"
                       "QMenu::item:selected { background: #E6EEF8; color: black; }")
            .arg(kMenuItemWidth - 20)
            .arg(kMenuItemHeight));
    m_countryMenu->setMaximumHeight(kMenuMaxHeight);
    m_countryMenu->setAccessibleName(kCountryMenuName);
    m_countryMenu->setAccessibleDescription(kCountryMenuDescription);
    for (const auto& item : m_countries.BuildMenu()) {
        // "&" would mark a shortcut letter in a menu; the names show it as it is.
        QAction* action = m_countryMenu->addAction(QIcon(ResourcePath(item.imageNumber, kResourcePng)),
                                                   QString::fromStdString(item.text).replace('&', "&&"));
        // Copied so that each action keeps its own number after the loop's item is gone.
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { SelectCountry(command); });
    }
    m_countryMenu->popup(QPoint(anchor.x(), anchor.y() + kMenuBelowAnchor));
}

// Builds all rows anew from m_recipients instead of patching them, because each row carries a
// fixed index that a removal would make wrong. The texts, member counts and dial codes are
// parallel lists: one index reads the same recipient in each.
void CLumioUIDlg::BuildRecipientRows() {
    m_container->ShowAllRows(1);
    const int count = static_cast<int>(m_recipients.size());
    m_container->ResetRows(count);
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        auto* row = new CDlgFaxContList(m_container->Content(), i, m_recipients.m_recipientTexts[index],
                                        m_recipients.m_recipientMemberCounts[index],
                                        m_recipients.m_recipientDialCodes[index] +
                                            m_recipients.m_recipientTexts[index]);
        // Rows are 35 high and 37 apart, which leaves a gap of 2: the first three start at 1, 38
        // and 75.
        row->setGeometry(1, 1 + CDlgFaxContList::kSpacing * i, CDlgFaxContList::kWidth,
                         CDlgFaxContList::kHeight);
        // Queued because RemoveRecipient destroys every row, including the one whose button is
        // still sending its click. A direct call would delete that button in the middle of its own
        // signal.
        connect(row, &CDlgFaxContList::removeRequested, this, &CLumioUIDlg::RemoveRecipient,
                Qt::QueuedConnection);
        m_container->SetRow(i, row);
    }
    // Widgets added to a parent already on screen stay hidden until shown. Three rows give a
    // bottom of 1 + 37 * 3 = 112, or 122 with the margin, more than the list's height of 80.
    m_container->ShowAllRows(1 + CDlgFaxContList::kSpacing * count);
    m_container->raise();
    m_container->update();
}

void CLumioUIDlg::RemoveRecipient(int index) {
    // The namespace is spelled out because this method hides the free function of the same name.
    orvane::RemoveRecipient(m_recipients, static_cast<std::size_t>(index));
    BuildRecipientRows();
}

void CLumioUIDlg::OnAddNumber() {
    const AddNumberOutcome outcome =
        AddTypedNumber(m_recipients, NumberField()->GetText(), m_country.mask, m_country.dialCode);
    // The typed text stays in the field, so the user can correct it instead of typing it again.
    if (outcome != AddNumberOutcome::Added) {
        FocusNumberField();
        return;
    }
    BuildRecipientRows();
    NumberField()->SetEmpty();
}

void CLumioUIDlg::OnChooseContacts() {
    // The contacts window starts from the recipients and hands them back
    // followed by the contacts the user picked.
    CDlgContacts contacts(SeedContactSelection(m_recipients), this);
    // m_recipients has not been touched so far, so cancelling leaves the list as it was.
    if (contacts.exec() != QDialog::Accepted) {
        return;
    }
    MergeContactSelection(m_recipients, contacts.Selection());
    BuildRecipientRows();
}

void CLumioUIDlg::OnAddCoverPage() {
    // When the account is not ready, the window stays in its current view and m_coverPageFlag does
    // not change.
    if (!AccountReadyForCoverPage()) {
        return;
    }
    ShowView(View::CoverPage);
    // Has to follow ShowView, which puts the focus on the number field.
    FindControlWidget(this, kDeliverTo)->setFocus(Qt::OtherFocusReason);
}

void CLumioUIDlg::OnChangeKey() {
    CLumioUILoginDlg signIn(this);
    // Cancelling keeps the current key and its cover pages. The recipients stay in either case.
    if (signIn.exec() != QDialog::Accepted) {
        return;
    }
    // These belong to the old key and must not be offered under the new one. The key is replaced
    // before the fetch, which asks with it.
    m_coverPages.ids.clear();
    m_coverPages.names.clear();
    m_key = signIn.m_key;
    FetchCoverPages(m_key, m_coverPages);
    FillCoverPageCombo();
}

void CLumioUIDlg::OnSend() {
    // Without a finished conversion m_documentPath may still name the captured file instead of the
    // PDF, and that must not be sent.
    if (!m_intakeDone || IntakeFailed(m_intake)) {
        return;
    }
    SendInput input;
    // The number field goes along as typed, since a number may stand there that was never added;
    // numberAdded tells below whether sending took it into the list.
    input.numberFieldText = NumberField()->GetText();
    input.mask = m_country.mask;
    input.dialCode = m_country.dialCode;
    // The cover page texts below are filled in either way; this flag alone says whether they
    // count.
    input.coverPage = m_coverPageFlag == 1;
    input.coverPageName = FindControl<CMyComboBox>(this, kCoverPageList)->currentText().toStdString();
    input.deliverTo = FindControl<QLineEdit>(this, kDeliverTo)->text().toStdString();
    input.subject = FindControl<QLineEdit>(this, kSubject)->text().toStdString();
    input.notes = FindControl<QLineEdit>(this, kNotes)->text().toStdString();
    input.documentPath = m_documentPath;
    input.key = m_key;
    // The transfer reports from its own thread; the bar is set on ours.
    input.onUploadProgress = [this](std::int64_t sent, std::int64_t total) {
        // The two counts are captured by value because the call runs later, when the callback has
        // already returned.
        QMetaObject::invokeMethod(
            this, [this, sent, total] { ShowUploadProgress(sent, total); }, Qt::QueuedConnection);
    };

    // Puts the bar back to the start, so a second attempt does not open with the last one's
    // progress.
    m_uploadProgress->setValue(0);
    const SendOutcome outcome = SendFax(m_recipients, m_coverPages, input);
    // Updates still queued from the transfer arrive before this one.
    QMetaObject::invokeMethod(m_uploadProgress, &QWidget::hide, Qt::QueuedConnection);
    // Handled before the result, because a typed number can have joined m_recipients even when the
    // sending failed. Otherwise the rows would not show it and the field would still hold it.
    if (outcome.numberAdded) {
        BuildRecipientRows();
        NumberField()->SetEmpty();
    }
    switch (outcome.result) {
    case SendResult::InvalidNumber:
        FocusNumberField();
        break;
    case SendResult::Sent:
        // Closes the window with Accepted; the document itself is removed later, by the
        // destructor.
        accept();
        break;
    // After any other result the window stays open with its recipients and texts, ready for
    // another try.
    default:
        break;
    }
}

} // namespace orvane
