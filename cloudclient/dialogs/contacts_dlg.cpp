/*
 * Shows contacts in pages of rows and gathers the marked ones into the selection that the dialog
 * itself carries. Search requests the contacts for the current order and search text, replaces
 * m_records and goes through ApplyPageSize and ShowPage to BuildPage, which creates new row
 * widgets for the page's slice of the records. Sorting and typing lead to a new request, while
 * paging works on the records already held. The bounds in m_paging are positions in m_records, so
 * they have to be fitted to a new record count before a page is built.
 */
#include "contacts_dlg.h"

#include "cloudclient/api_request.h"
#include "cloudclient/dialogs/con_container.h"
#include "cloudclient/dialogs/login_dlg.h"
#include "controls/control_rows.h"
#include "controls/gdipbutton.h"
#include "platform/message_service.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace orvane {

namespace {

constexpr const char* kNothingChosenMessage = "Select Contact(s)";
// With rows 50 apart and 45 high, seven fit into the height of 350: the seventh starts at 301 and
// ends at 346.
constexpr QRect kContactListGeometry{30, 200, 650, 350};
constexpr const char* kContactListName = "Contacts";
constexpr const char* kContactListDescription = "Click a contact to mark it";
constexpr QRgb kBlack = qRgb(0, 0, 0);
// Rows are placed one below the other from here in the list.
constexpr int kRowLeft = 1;
constexpr int kRowTop = 1;

const FontDescription kTitleFont{kFaceSegoeUi, 16, 400};
const FontDescription kSearchFont{kFaceSegoeUi, 20, 400};
const FontDescription kPagingFont{kFaceSegoeUiSemibold, 13, 400};

using D = CDlgContacts;

// In tab order; the page size shows the template's "20" until the first
// search replaces it.
const ControlRow kContactsControls[] = {
    StaticText(D::kTitle, {292, 17, 200, 18}, kTitleFont, "Select Contacts", kBlack),
    Named(WindowButton(D::kClose, {684, 12, 12, 12}, {150, 149, 148}), "Close",
          "Closes the window without choosing contacts"),
    Named(Control(D::kSearchField, ControlKind::Edit, {74, 102, 600, 32}, kSearchFont), "Search contacts",
          "Searches your contacts a moment after you stop typing"),
    StaticText(D::kNameTitle, {87, 170, 50, 26}, kTitleFont, "Name", kBlack),
    Named(ImageButton(D::kSortDescending, {140, 170, 20, 20}, 413), "Sort descending",
          "Sorts the contacts by name from Z to A"),
    Named(ImageButton(D::kSortAscending, {140, 170, 20, 20}, 412), "Sort ascending",
          "Sorts the contacts by name from A to Z"),
    StaticText(D::kFaxTitle, {420, 170, 50, 26}, kTitleFont, "Fax", kBlack),
    StaticText(D::kPageSize, {44, 568, 30, 23}, kPagingFont, "20", kBlack),
    Named(ImageButton(D::kPageSizeUp, {77, 565, 10, 10}, 421), "More per page",
          "Shows one more contact on each page"),
    Named(ImageButton(D::kPageSizeDown, {77, 576, 10, 10}, 420), "Fewer per page",
          "Shows one contact less on each page"),
    StaticText(D::kPageText, {105, 568, 75, 23}, kPagingFont, nullptr, kBlack),
    Named(ImageButton(D::kPreviousPage, {191, 556, 45, 45}, {416, 415, 414}), "Previous page",
          "Shows the previous page of contacts"),
    Named(ImageButton(D::kNextPage, {239, 556, 45, 45}, {419, 418, 417}), "Next page",
          "Shows the next page of contacts"),
    Named(ImageButton(D::kSelect, {536, 556, 160, 45}, {436, 435, 434}), "Select",
          "Adds the marked contacts to the recipients"),
};

} // namespace

// The order of the steps matters: LayOut needs the container, Connect needs the buttons and the
// search field that LayOut creates, and Search reads that field. The first request thus runs
// inside the constructor, before the window is shown. The earlier choice is copied into the
// ContactSelection base.
CDlgContacts::CDlgContacts(const ContactSelection& chosen, QWidget* parent)
    : CBitmapDialog(parent), ContactSelection(chosen) {
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    MakeCaptionless(this);
    FixAndPlaceAboveMiddle(this, kWidth, kHeight);
    m_container = new CConContainer(this);
    m_container->hide();
    LayOut();
    Connect();
    Search();
}

CDlgContacts::~CDlgContacts() = default;

void CDlgContacts::LayOut() {
    SetBitmap(kBackgroundBitmap);
    SetDragByBody(true);
    m_container->setGeometry(kContactListGeometry);
    m_container->setAccessibleName(kContactListName);
    m_container->setAccessibleDescription(kContactListDescription);
    CreateControls(kContactsControls);
    // The two sort buttons lie on the same spot and swap at each click, so one is visible at a
    // time; sorting descending is offered first.
    Control(kSortAscending)->hide();
    SearchField()->setFrame(false);
    // No button is the default one: Enter ends the window itself.
    SearchField()->setFocus(Qt::OtherFocusReason);
}

void CDlgContacts::Connect() {
    auto button = [this](int id) { return Control<CGdipButton>(id); };
    connect(button(kClose), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(kSortDescending), &QPushButton::clicked, this, [this] {
        Control(kSortAscending)->show();
        Control(kSortDescending)->hide();
        SetOrder(kContactsOrderDescending);
    });
    connect(button(kSortAscending), &QPushButton::clicked, this, [this] {
        Control(kSortAscending)->hide();
        Control(kSortDescending)->show();
        SetOrder(kContactsOrderAscending);
    });
    connect(button(kPageSizeUp), &QPushButton::clicked, this, [this] {
        m_paging.PageSizeUp(RecordCount());
        ShowPage();
    });
    connect(button(kPageSizeDown), &QPushButton::clicked, this, [this] {
        m_paging.PageSizeDown(RecordCount());
        ShowPage();
    });
    // Moving between pages leaves the page size alone, so these two handlers skip ShowPage and
    // refresh only the page text, the arrows and the rows.
    connect(button(kPreviousPage), &QPushButton::clicked, this, [this] {
        m_paging.PreviousPage(RecordCount());
        UpdatePaging();
        BuildPage();
    });
    connect(button(kNextPage), &QPushButton::clicked, this, [this] {
        m_paging.NextPage(RecordCount());
        UpdatePaging();
        BuildPage();
    });
    connect(button(kSelect), &QPushButton::clicked, this, &CDlgContacts::OnSelect);

    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDelayMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &CDlgContacts::OnSearchTimer);
    // Every change starts the wait anew: quick typing searches once.
    connect(SearchField(), &QLineEdit::textChanged, this, [this] { m_searchTimer.start(); });
}

QWidget* CDlgContacts::Control(int id) const {
    return FindControlWidget(this, id);
}

QLineEdit* CDlgContacts::SearchField() const {
    return Control<QLineEdit>(kSearchField);
}

// The cast holds because BuildPage puts only CDlgConContList rows into the container. Callers keep
// the position below RowCount().
CDlgConContList* CDlgContacts::RowAt(int position) const {
    return static_cast<CDlgConContList*>(m_container->Row(position));
}

void CDlgContacts::SetOrder(const char* order) {
    m_order = order;
    // The order is part of the request rather than a sort of m_records, so changing it fetches the
    // contacts again.
    Search();
}

// Fetches the contacts and rebuilds the page, even when there are none, so that the page text and
// arrows follow. After a failed request m_records is empty and the list is hidden instead of
// showing old contacts. m_searching covers the whole run, because timer events can arrive while
// the request waits.
void CDlgContacts::Search() {
    m_searching = true;
    m_reply.clear();
    const std::string text = SearchField()->text().toStdString();
    std::string reply;
    const int result = FetchContacts(m_order, text, reply);
    // The old records are kept until the request has returned, so that until then m_paging still
    // matches them.
    m_records.clear();
    if (result == kRequestOk) {
        m_reply = std::move(reply);
        m_records = ScanContactsReply(m_reply);
    }
    m_container->setVisible(!m_records.empty());
    ApplyPageSize();
    m_searching = false;
    if (m_searchTimerFiredMeanwhile) {
        // The search timer went off while this search waited for the
        // service; its search follows this one rather than running inside it.
        m_searchTimerFiredMeanwhile = false;
        QTimer::singleShot(0, this, &CDlgContacts::OnSearchTimer);
    }
}

void CDlgContacts::OnSearchTimer() {
    if (m_searching) {
        // A flag and not a count: however often the timer fires during one search, a single later
        // search makes up for it, using the text as it is by then.
        m_searchTimerFiredMeanwhile = true;
        return;
    }
    Search();
    SearchField()->setFocus(Qt::OtherFocusReason);
    m_searchTimer.stop();
}

void CDlgContacts::ApplyPageSize() {
    // Has to come before ShowPage, because BuildPage indexes m_records with the bounds set here.
    m_paging.ApplyPageSize(RecordCount());
    ShowPage();
}

void CDlgContacts::ShowPage() {
    Control<QLabel>(kPageSize)->setText(QString::number(m_paging.m_pageSize));
    BuildPage();
    UpdatePaging();
}

// Marks live in the row widgets, and the rows made here are new, so each rebuilt page starts
// without marks.
void CDlgContacts::BuildPage() {
    // m_end is one past the last record of the page: bounds of 20 and 40 give 20 rows, for records
    // 20 to 39.
    const int count = m_paging.m_end - m_paging.m_first;
    m_container->ResetRows(count);
    for (int position = 0; position < count; ++position) {
        const int index = m_paging.m_first + position;
        const std::string& record = m_records[static_cast<std::size_t>(index)];
        const bool member = ParseContactRecord(record).member;
        // A member gets the same bitmap for both states, so its look does not change with its
        // mark. The row keeps its own copy of the record.
        auto* row = new CDlgConContList(
            m_container->Content(), index, record,
            member ? CDlgConContList::kMemberBitmap : CDlgConContList::kTopLevelMarkedBitmap,
            member ? CDlgConContList::kMemberBitmap : CDlgConContList::kTopLevelUnmarkedBitmap);
        // This changes the look only: IsMarked() stays false, so OnSelect hands the row on as
        // unmarked unless the user clicks it.
        if (IsAlreadyChosen(row->contact().faxNumber, m_numbers)) {
            row->ShowMarkedBitmap();
        }
        // Rows start at 1, 51, 101 and so on, which leaves a gap of 5 between them.
        row->setGeometry(kRowLeft, kRowTop + CDlgConContList::kSpacing * position, CDlgConContList::kWidth,
                         CDlgConContList::kHeight);
        connect(row, &CDlgConContList::membersToggled, this, &CDlgContacts::ToggleMembers);
        m_container->SetRow(position, row);
    }
    // The value is where the next row would start, 1001 for 20 rows.
    m_container->ShowAllRows(kRowTop + CDlgConContList::kSpacing * count);
}

// Reads m_paging alone, so it may run before or after BuildPage, but only once the paging has been
// changed.
void CDlgContacts::UpdatePaging() {
    Control<QLabel>(kPageText)->setText(QString::fromStdString(m_paging.PageText()));
    Control(kPreviousPage)->setEnabled(m_paging.CanGoBack());
    Control(kNextPage)->setEnabled(m_paging.CanGoOn());
}

// Answers a row's membersToggled in two passes: the first copies the organisation's flag to its
// member rows, the second closes up the rows that are still to be shown. Only rows of the current
// page are touched.
void CDlgContacts::ToggleMembers(int recordIndex) {
    m_expandedRecord = recordIndex;
    const int rowCount = m_container->RowCount();
    for (int position = 0; position < rowCount; ++position) {
        CDlgConContList* organisation = RowAt(position);
        if (organisation->recordIndex() != recordIndex) {
            continue;
        }
        const std::string& memberCount = organisation->contact().memberCount;
        if (HasMembers(memberCount)) {
            const int members = MemberCountValue(memberCount, rowCount);
            // Relies on members following directly after their organisation. The second condition
            // stops at the end of the page when the members run past it: with 20 rows, an
            // organisation at position 17 with five members changes only rows 18 and 19.
            for (int step = 1; step <= members && position + step < rowCount; ++step) {
                RowAt(position + step)->SetVisibleFlag(organisation->VisibleFlag());
            }
        }
        // The flag only carried the choice over to the members.
        organisation->SetVisibleFlag(true);
        break;
    }

    // Counts only the rows that keep a place, so hidden ones leave no gap: with rows 1 and 2 of
    // four hidden, row 3 moves from 151 up to 51.
    int shown = 0;
    for (int position = 0; position < rowCount; ++position) {
        CDlgConContList* row = RowAt(position);
        // Every row is hidden first; ShowVisibleRows below is given the test that tells which of
        // them take a place.
        row->hide();
        if (row->VisibleFlag()) {
            row->setGeometry(kRowLeft, kRowTop + CDlgConContList::kSpacing * shown, CDlgConContList::kWidth,
                             CDlgConContList::kHeight);
            ++shown;
        }
    }
    m_container->ShowVisibleRows(kRowTop + CDlgConContList::kSpacing * shown, [](QWidget* row) {
        return static_cast<CDlgConContList*>(row)->VisibleFlag();
    });
}

void CDlgContacts::OnSelect() {
    std::vector<PageRow> rows;
    // Goes through all rows of the page, including members that are hidden at the moment, so a
    // mark set before hiding is still passed on.
    for (int position = 0; position < m_container->RowCount(); ++position) {
        const CDlgConContList* row = RowAt(position);
        rows.push_back({row->contact(), row->IsMarked()});
    }
    // The dialog passes itself as the ContactSelection to fill, so the result is still in it after
    // accept().
    CollectSelection(rows, m_records, m_paging.m_end, *this);
    // Without a name the window stays open after the message, and the rows keep their marks.
    if (m_names.empty()) {
        ShowMessage(kMessageCaption, kNothingChosenMessage, MessageIcon::Error);
        return;
    }
    accept();
}

void CDlgContacts::keyPressEvent(QKeyEvent* event) {
    // Enter ends the window as if confirmed, without taking the marked rows;
    // Escape cancels it (the dialog's own handling).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        accept();
        return;
    }
    CBitmapDialog::keyPressEvent(event);
}

} // namespace orvane
