/*
 * Drives the contacts window through simulated clicks and keys, on its own and as the modal window
 * the send window opens, against a fax service process started for the test. The fixture starts
 * that service with a request log, points the client at it and signs in before the test body runs.
 * Tests then compare three views of one action: what the widgets show, what the dialog hands over,
 * and which requests reached the log. Since a modal window blocks the click that opens it, the
 * action for it is scheduled on a timer before that click.
 */
#include "cloudclient/account.h"
#include "cloudclient/contacts.h"
#include "cloudclient/dialogs/con_container.h"
#include "cloudclient/dialogs/contacts_dlg.h"
#include "cloudclient/dialogs/fax_container.h"
#include "cloudclient/dialogs/lumioui_dlg.h"
#include "controls/gdipbutton.h"
#include "platform/command_line.h"
#include "platform/message_service.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace orvane {
namespace {

using D = CDlgContacts;
using Row = CDlgConContList;

// An upper bound, not a delay: WaitFor returns as soon as its condition holds, so a passing run
// seldom gets near it.
constexpr int kWaitMs = 20000;
const std::string kDataDir = std::string(orvane::test::kTestDataDir) + "/contacts/";

// Polls `done` while running the Qt event loop in slices of at most 20 ms, so timers, replies and
// repaints proceed during the wait. `done` runs at least once and may run many times, so it should
// be cheap and repeatable.
template <typename Condition> bool WaitFor(Condition done, int timeoutMs = kWaitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asks once more after the loop, so a condition met by the last batch of events still counts
    // when the time has run out.
    return done();
}

// The condition never holds, so this keeps the event loop running for the full `ms`. A plain sleep
// would stop the dialog's timers from firing.
void Pump(int ms) {
    WaitFor([] { return false; }, ms);
}

// ASSERT_NE returns from this function alone: a missing control is recorded as a failure and the
// calling test carries on. The other Click overloads end up here, so a wrong id is reported the
// same way.
void Click(QWidget* control) {
    ASSERT_NE(control, nullptr);
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

// Controls of a row or of the send window.
void Click(QWidget* window, int id) {
    Click(FindControlWidget(window, id));
}

// The contacts window's own controls: its rows reuse some of their ids.
void Click(const CDlgContacts& dialog, int id) {
    Click(dialog.Control(id));
}

// A click on the row's own background, away from its buttons.
void ClickRow(const CDlgContacts& dialog, int position) {
    Row* row = dialog.RowAt(position);
    ASSERT_NE(row, nullptr) << position;
    // The row is 648 by 45 pixels, so (480, 40) is near its lower edge. Moving buttons in the row
    // can put one under this point, and the click would then no longer toggle the mark.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(480, 40));
}

// `id` must name a QLabel of the window, because the result is dereferenced directly.
std::string Text(const CDlgContacts& dialog, int id) {
    return dialog.Control<QLabel>(id)->text().toStdString();
}

// Looks inside one row, since the same id occurs in each row and in some cases in the window too.
std::string Text(const Row* row, int id) {
    return FindControl<QLabel>(row, id)->text().toStdString();
}

// One record per line, in the order of the ascending search. A newline at the end of the file adds
// no empty record, because getline then finds nothing more to read.
std::vector<std::string> ExpectedRecords() {
    std::vector<std::string> records;
    std::istringstream lines(test::ReadFileBytes(kDataDir + "contacts_100.records"));
    for (std::string line; std::getline(lines, line);) {
        records.push_back(line);
    }
    return records;
}

// Runs `act` on the contacts window that the send window opens modally, as
// soon as it shows.
void WhenContactsWindowShows(std::function<void(CDlgContacts&)> act) {
    // Call this before the click that opens the window. The timer ticks inside the modal window's
    // own event loop, while that click has not yet returned. `act` must close the window, or the
    // click would stay blocked.
    auto* poll = new QTimer(qApp);
    // Captures by value, because this function has returned long before the first tick.
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* contacts = qobject_cast<CDlgContacts*>(window);
            if (contacts && contacts->isVisible()) {
                // Stopped before `act` runs: `act` may process events itself, and a further tick
                // would run it a second time. Deletion is deferred because the timer is still
                // emitting the signal being handled here, and deleting it would destroy this
                // lambda too.
                poll->stop();
                poll->deleteLater();
                act(*contacts);
                // Also reached when an ASSERT inside `act` fails, as that leaves only `act`.
                // Rejecting the window lets the blocked click return, so the test fails and does
                // not hang.
                if (contacts->isVisible()) {
                    ADD_FAILURE() << "the contacts window stayed open";
                    contacts->reject();
                }
                return;
            }
        }
    });
    poll->start(20);
}

// GoogleTest builds a new fixture for each test, so the folders, the service, its log and the
// recorded messages start afresh. Members are built in declaration order and each may use only
// earlier ones: `log_` needs `jobs_`, `service_` needs `log_`, and `base_` needs the URL of
// `service_`.
class ContactsWindowTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the configuration folder and service address are
    // already in place. A failed assertion here skips the test body.
    void SetUp() override { ASSERT_EQ(SignIn(key_, true), SignInOutcome::SignedIn); }

    // The contacts requests the service received, as sent.
    std::vector<std::string> ContactsTargets() const {
        std::vector<std::string> targets;
        std::istringstream lines(test::ReadFileBytes(log_));
        for (std::string line; std::getline(lines, line);) {
            // Each log line has to be a complete JSON object, as parse throws on anything else.
            const auto request = nlohmann::json::parse(line);
            // `path` is compared without a query string, while `target` carries it. Requests to
            // other paths, such as those from signing in or the send window, are thus left out of
            // the counts.
            if (request["path"] == "/v1/contacts") {
                targets.push_back(request["target"]);
            }
        }
        return targets;
    }

    // Usable once per test, because copy_file throws when the target exists. The file name
    // contains a space, so the job reaches the window only if JoinCommandLine quotes it in a way
    // the window can undo.
    std::unique_ptr<CLumioUIDlg> OpenSendWindow() {
        const std::string job = jobs_ / "captured job.ps";
        std::filesystem::copy_file(std::string(orvane::test::kTestDataDir) + "/intake/three_pages.ps", job);
        auto dialog =
            std::make_unique<CLumioUIDlg>(JoinCommandLine({"-fromspooler", "-pages", "3", job}), key_);
        dialog->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(WaitFor([&] { return dialog->view() == CLumioUIDlg::View::Send; }));
        return dialog;
    }

    std::string key_ = "demo-key-0003";
    test::TempDir config_;
    // Set for the life of the fixture, so settings stored under this variable's folder cannot
    // carry over between tests or touch the user's own.
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    test::TempDir jobs_;
    std::string log_ = jobs_ / "requests.jsonl";
    std::unique_ptr<test::FaxServiceProcess> service_ =
        std::make_unique<test::FaxServiceProcess>(test::FaxServiceOptions{{"--request-log", log_}});
    test::ScopedApiBase base_{service_->baseUrl()};
    ScopedMessageRecorder messages_;
};

TEST_F(ContactsWindowTest, OpensOnTheFirstPageOfFive) {
    CDlgContacts dialog({});
    EXPECT_EQ(Text(dialog, D::kPageSize), "5");
    // The number after the slash counts pages, rounded up. A list of 126 records fits the page
    // texts expected in these tests: 26 pages of five, 21 of six and 13 of ten.
    EXPECT_EQ(Text(dialog, D::kPageText), "1-5/26");
    // The dialog has not been shown yet, so the constructor itself made this search and waited for
    // its answer.
    EXPECT_EQ(ContactsTargets(), (std::vector<std::string>{"/v1/contacts?order=name%20asc&limit=100"}));
    EXPECT_EQ(dialog.records(), ExpectedRecords());
    for (const auto& record : dialog.records()) {
        EXPECT_EQ(record.find("c-3002"), std::string::npos) << "a 16-character fax number is not listed";
        EXPECT_EQ(record.find("m-3101"), std::string::npos) << "nor are its members";
    }
    // isHidden() and not isVisible(): until the dialog is shown, isVisible() is false for its
    // children whatever their own state.
    EXPECT_FALSE(dialog.contactList()->isHidden());
    ASSERT_EQ(dialog.contactList()->RowCount(), 5);
    EXPECT_EQ(Text(dialog.RowAt(0), Row::kName), "Aaliyah Brooks");
    EXPECT_EQ(Text(dialog.RowAt(3), Row::kName), "Aldridge Family Practice");
    EXPECT_EQ(Text(dialog.RowAt(3), Row::kMemberCount), "3");
    EXPECT_EQ(Text(dialog.RowAt(4), Row::kFaxNumber), "8195550106");
    EXPECT_FALSE(dialog.Control(D::kPreviousPage)->isEnabled());
    EXPECT_TRUE(dialog.Control(D::kNextPage)->isEnabled());
    EXPECT_TRUE(dialog.Control(D::kSortAscending)->isHidden());
    EXPECT_FALSE(dialog.Control(D::kSortDescending)->isHidden());
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog.size(), QSize(D::kWidth, D::kHeight));

    dialog.show();
    Click(dialog, D::kPageSizeDown);
    EXPECT_EQ(Text(dialog, D::kPageSize), "5") << "five rows is the least";
    Click(dialog, D::kNextPage);
    EXPECT_EQ(Text(dialog, D::kPageText), "6-10/26");
    // RowAt() counts from the top of the current page, recordIndex() through the whole list: row 0
    // of page two, at five per page, is record 5.
    EXPECT_EQ(dialog.RowAt(0)->recordIndex(), 5);
    EXPECT_EQ(Text(dialog.RowAt(0), Row::kName), "Front Desk");
    EXPECT_EQ(FindControlWidget(dialog.RowAt(0), Row::kIcon)->x(), 58) << "members are indented";
    EXPECT_TRUE(dialog.Control(D::kPreviousPage)->isEnabled());
    Click(dialog, D::kPageSizeUp);
    EXPECT_EQ(Text(dialog, D::kPageText), "1-6/21") << "a new page size starts at the first page";
    EXPECT_EQ(ContactsTargets().size(), 1u) << "paging asks the service nothing";
}

TEST_F(ContactsWindowTest, SortingAsksForTheOtherOrderAndAFailureEmptiesTheList) {
    CDlgContacts dialog({});
    dialog.show();
    Click(dialog, D::kSortDescending);
    EXPECT_EQ(dialog.order(), "?order=name%20desc");
    ASSERT_FALSE(dialog.records().empty());
    // Changing the order asks the service again and does not reverse the loaded list. With
    // limit=100 a longer list is cut at the other end, so the two orders can bring different
    // contacts.
    EXPECT_EQ(dialog.records()[0], "1,0,Zygmunt Kowalczyk,0,3435550110,c-3007");
    EXPECT_TRUE(dialog.Control(D::kSortDescending)->isHidden());
    EXPECT_FALSE(dialog.Control(D::kSortAscending)->isHidden());
    Click(dialog, D::kSortAscending);
    EXPECT_EQ(dialog.records(), ExpectedRecords());
    EXPECT_EQ(ContactsTargets(), (std::vector<std::string>{"/v1/contacts?order=name%20asc&limit=100",
                                                           "/v1/contacts?order=name%20desc&limit=100",
                                                           "/v1/contacts?order=name%20asc&limit=100"}));

    // From here the requests fail, so the next click checks that the descending search leaves none
    // of the previous ascending records on show.
    service_->Stop();
    Click(dialog, D::kSortDescending);
    // ASSERT, because the lines below index the first message.
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Couldn't connect to server");
    EXPECT_EQ(messages_.shown[0].caption, "Orvane");
    EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.records().empty());
    EXPECT_TRUE(dialog.contactList()->isHidden());
    EXPECT_EQ(Text(dialog, D::kPageText), "");
    EXPECT_FALSE(dialog.Control(D::kPreviousPage)->isEnabled());
    EXPECT_FALSE(dialog.Control(D::kNextPage)->isEnabled());
}

TEST_F(ContactsWindowTest, QuickTypingSendsOneEncodedSearchAfterTheLastChange) {
    CDlgContacts dialog({});
    dialog.show();
    auto* field = dialog.Control<QLineEdit>(D::kSearchField);
    const QString text = "O'Brien & Co/#1+?";
    QElapsedTimer sinceLastChange;
    // 17 characters at 150 ms take about 2.5 seconds, longer than the one-second delay. A delay
    // counted from the first change would therefore search for half the text; it has to restart
    // with each change.
    for (const QChar c : text) {
        QTest::keyClicks(field, QString(c));
        sinceLastChange.restart();
        Pump(150);
    }
    // Two requests: the one from opening the window and the delayed search.
    ASSERT_TRUE(WaitFor([&] { return ContactsTargets().size() == 2; }));
    // The limit of 900 ms leaves some room for timer inaccuracy around the second.
    EXPECT_GE(sinceLastChange.elapsed(), 900) << "the search waits for a second without changes";
    // Longer than the search delay, so a second search still pending would show up in the log.
    Pump(1500);
    EXPECT_EQ(ContactsTargets(),
              (std::vector<std::string>{
                  "/v1/contacts?order=name%20asc&limit=100",
                  "/v1/contacts?order=name%20asc&query=O%27Brien%20%26%20Co%2F%231%2B%3F&limit=100"}));
    // No contact matches: an empty list and no message.
    EXPECT_TRUE(dialog.records().empty());
    EXPECT_TRUE(dialog.contactList()->isHidden());
    EXPECT_EQ(Text(dialog, D::kPageSize), "5");
    EXPECT_EQ(Text(dialog, D::kPageText), "");
    EXPECT_FALSE(dialog.Control(D::kNextPage)->isEnabled());
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ContactsWindowTest, LettersTypedWhileASearchWaitsReachTheFieldInOrderAndClicksDoNothing) {
    CDlgContacts dialog({}); // its first search is answered at once
    dialog.show();
    // From now on a search waits until the test has typed and releases it.
    const std::string release = jobs_ / "release";
    // Writes to the same log as the first service, so ContactsTargets() also sees the requests
    // held here. `holdingBase` redirects the client for the rest of the test.
    test::FaxServiceProcess holding(test::FaxServiceOptions{
        {"--request-log", log_, "--hold-until", release, "--fault-path", "/v1/contacts"}});
    test::ScopedApiBase holdingBase(holding.baseUrl());
    auto* field = dialog.Control<QLineEdit>(D::kSearchField);
    // Starts the search delay; the sort click below searches before it has run out.
    QTest::keyClicks(field, "Al");
    bool typedDuringTheSearch = false;
    QTimer whileHeld;
    QObject::connect(&whileHeld, &QTimer::timeout, [&] {
        // The `.held` file shows that the service has the request and is withholding the answer.
        // Typing earlier would not test input during a search, and the flag keeps later ticks from
        // typing again.
        if (typedDuringTheSearch || !test::FileExists(release + ".held")) {
            return;
        }
        QTest::keyClicks(field, "dri");
        Click(dialog, D::kPageSizeUp);
        QTest::keyClicks(field, "dge");
        typedDuringTheSearch = true;
        // Creating this file lets the service answer. It comes last, so the letters and the click
        // all fall within the search.
        test::WriteFileBytes(release, "");
    });
    whileHeld.start(20);
    // Returns only when the search has ended; the timer above runs in the meantime, from the event
    // loop in which the dialog waits.
    Click(dialog, D::kSortDescending); // searches at once, and waits for the held service
    whileHeld.stop();
    ASSERT_TRUE(typedDuringTheSearch) << "the search ended before the letters were typed";
    // "Al", "dri" and "dge" must join to "Aldridge". The wait allows for letters that are
    // delivered only after the search has ended.
    ASSERT_TRUE(WaitFor([&] { return field->text() == "Aldridge"; }))
        << "the field holds '" << field->text().toStdString() << "'";
    EXPECT_EQ(Text(dialog, D::kPageSize), "5") << "the click during the search did nothing";
    ASSERT_TRUE(WaitFor([&] {
        const auto targets = ContactsTargets();
        // Only the last request matters here: how many searches precede it depends on timing.
        return !targets.empty() &&
               targets.back() == "/v1/contacts?order=name%20desc&query=Aldridge&limit=100";
    })) << "the typed text is searched for";
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ContactsWindowTest, MembersHideAndShowAndRowsMarkByClicks) {
    CDlgContacts dialog({});
    dialog.show();
    // Five clicks raise the page size from 5 to 10, which puts the practice in row 3 and its three
    // members in rows 4 to 6 on one page.
    for (int i = 0; i < 5; ++i) {
        Click(dialog, D::kPageSizeUp);
    }
    EXPECT_EQ(Text(dialog, D::kPageText), "1-10/13");
    Row* clinic = dialog.RowAt(3);
    ASSERT_EQ(clinic->contact().name, "Aldridge Family Practice");
    EXPECT_EQ(Row::IconFor(clinic->contact()), 425);
    EXPECT_EQ(Row::IconFor(dialog.RowAt(0)->contact()), 427);
    EXPECT_EQ(Row::IconFor(dialog.RowAt(4)->contact()), 426);
    EXPECT_FALSE(FindControlWidget(clinic, Row::kMembersIcon)->isHidden());
    EXPECT_TRUE(FindControlWidget(dialog.RowAt(0), Row::kMembersIcon)->isHidden());
    EXPECT_TRUE(FindControlWidget(dialog.RowAt(0), Row::kHideMembers)->isHidden());

    Click(clinic, Row::kHideMembers);
    // On the first page a record's index equals its row position, so 3 is the practice.
    EXPECT_EQ(dialog.expandedRecord(), 3);
    for (int member = 4; member <= 6; ++member) {
        EXPECT_TRUE(dialog.RowAt(member)->isHidden()) << member;
    }
    EXPECT_FALSE(clinic->isHidden());
    // Hidden rows keep their positions, so RowAt(7) is still the next organisation. It is drawn in
    // slot 4, behind four visible rows: y = 1 + 50 * 4 = 201, against 351 with the members shown.
    EXPECT_EQ(dialog.RowAt(7)->geometry(), QRect(1, 1 + 50 * 4, 648, 45)) << "the next organisation moves up";
    // Seven of the ten rows remain: 1 + 50 * 7 + 10 = 361. Showing the members again makes it 511.
    EXPECT_EQ(dialog.contactList()->scroller().contentHeight(), 1 + 50 * 7 + 10);
    EXPECT_TRUE(FindControlWidget(clinic, Row::kHideMembers)->isHidden());

    Click(clinic, Row::kShowMembers);
    for (int member = 4; member <= 6; ++member) {
        EXPECT_FALSE(dialog.RowAt(member)->isHidden()) << member;
    }
    EXPECT_EQ(dialog.RowAt(7)->geometry(), QRect(1, 1 + 50 * 7, 648, 45));
    EXPECT_EQ(dialog.contactList()->scroller().contentHeight(), 1 + 50 * 10 + 10);

    ClickRow(dialog, 0);
    EXPECT_TRUE(dialog.RowAt(0)->IsMarked());
    EXPECT_EQ(dialog.RowAt(0)->ShownBitmap(), Row::kTopLevelMarkedBitmap);
    ClickRow(dialog, 0);
    EXPECT_FALSE(dialog.RowAt(0)->IsMarked());
    EXPECT_EQ(dialog.RowAt(0)->ShownBitmap(), Row::kTopLevelUnmarkedBitmap);
    ClickRow(dialog, 4);
    EXPECT_TRUE(dialog.RowAt(4)->IsMarked());
    // A marked member shows its own bitmap and not the marked one of top-level rows, so the mark
    // itself has to be read from IsMarked().
    EXPECT_EQ(dialog.RowAt(4)->ShownBitmap(), Row::kMemberBitmap);
}

TEST_F(ContactsWindowTest, AMarkedRowShowsItsHighlightAroundItsButtons) {
    CDlgContacts dialog({});
    dialog.show();
    // Waits until the window is on screen, so that the grabs below see its final layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Row* clinic = dialog.RowAt(3);
    ASSERT_EQ(clinic->contact().name, "Aldridge Family Practice");
    const QImage markedRow = QImage(":/BITMAP/422.png").convertToFormat(QImage::Format_ARGB32);
    // The picture must be exactly as large as the row, because the same coordinates are read from
    // both. The comparison also relies on a device pixel ratio of 1.
    ASSERT_EQ(markedRow.size(), QSize(648, 45));
    constexpr QRgb kUnmarkedWhite = 0xFFFFFFFF;
    // A button's left column is always background: its picture sits one
    // pixel to the right.
    const std::vector<QPoint> besideIcons{{8, 10}, {8, 20}, {290, 10}, {290, 25}, {576, 12}, {576, 20}};
    // The points lie beside three buttons, at x = 8, 290 and 576. White before the click proves
    // that the colour found later comes from marking the row.
    for (const QPoint& at : besideIcons) {
        EXPECT_EQ(clinic->grab().toImage().pixel(at), kUnmarkedWhite) << at.x() << "," << at.y();
    }
    ClickRow(dialog, 3);
    ASSERT_TRUE(clinic->IsMarked());
    const QImage shown = clinic->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (const QPoint& at : besideIcons) {
        // Guards the next check: if the picture were white at this point, a button painting its
        // own white background would pass unnoticed.
        EXPECT_NE(markedRow.pixel(at), kUnmarkedWhite) << at.x() << "," << at.y();
        EXPECT_EQ(shown.pixel(at), markedRow.pixel(at)) << at.x() << "," << at.y();
    }
}

TEST_F(ContactsWindowTest, ControlsAndRowsTellScreenReadersWhatTheyAre) {
    CDlgContacts dialog({});
    dialog.show();
    struct Case {
        int id;
        const char* name;
    };
    for (const Case& c : {Case{D::kClose, "Close"}, Case{D::kSearchField, "Search contacts"},
                          Case{D::kSortDescending, "Sort descending"},
                          Case{D::kSortAscending, "Sort ascending"}, Case{D::kPageSizeUp, "More per page"},
                          Case{D::kPageSizeDown, "Fewer per page"}, Case{D::kPreviousPage, "Previous page"},
                          Case{D::kNextPage, "Next page"}, Case{D::kSelect, "Select"}}) {
        EXPECT_EQ(dialog.Control(c.id)->accessibleName(), QString::fromUtf8(c.name)) << c.id;
    }
    EXPECT_EQ(dialog.Control(D::kSelect)->accessibleDescription(),
              "Adds the marked contacts to the recipients");
    EXPECT_EQ(dialog.contactList()->accessibleName(), "Contacts");

    EXPECT_EQ(dialog.RowAt(0)->accessibleName(), "Aaliyah Brooks");
    EXPECT_EQ(dialog.RowAt(0)->accessibleDescription(), "Contact");
    Row* clinic = dialog.RowAt(3);
    EXPECT_EQ(clinic->accessibleName(), "Aldridge Family Practice");
    EXPECT_EQ(clinic->accessibleDescription(), "Organisation");
    EXPECT_EQ(FindControlWidget(clinic, Row::kHideMembers)->accessibleName(), "Hide members");
    EXPECT_EQ(FindControlWidget(clinic, Row::kShowMembers)->accessibleName(), "Show members");
    EXPECT_EQ(dialog.RowAt(4)->accessibleDescription(), "Member");
}

TEST_F(ContactsWindowTest, OrganisationWithMembersOnTheNextPageHandsOverEveryNumber) {
    CDlgContacts dialog({});
    dialog.show();
    // At five rows per page, row 3 is the practice, row 4 its first member, and the other two are
    // records 5 and 6. Selection must therefore work on the records and not on the visible rows.
    ClickRow(dialog, 3); // the practice; two of its three members are on page two
    Click(dialog, D::kSelect);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The front desk has no fax number and adds nothing.
    EXPECT_EQ(dialog.m_numbers, (std::vector<std::string>{"15145550176,18195550106,19025550145"}));
    // Ids run parallel to the numbers, so the member without a fax number is missing here as well.
    // The member count below still includes it and stays 3.
    EXPECT_EQ(dialog.m_uuids, (std::vector<std::string>{"c-3005,m-3103,m-3105"}));
    EXPECT_EQ(dialog.m_names, (std::vector<std::string>{"Aldridge Family Practice"}));
    EXPECT_EQ(dialog.m_memberCounts, (std::vector<std::string>{"3"}));
}

TEST_F(ContactsWindowTest, ContactPickedOnTwoVisitsIsAddedOnce) {
    auto send = OpenSendWindow();
    WhenContactsWindowShows([](CDlgContacts& contacts) {
        ClickRow(contacts, 0);
        ClickRow(contacts, 3);
        Click(contacts, D::kSelect);
    });
    // Blocks until the scheduled action has closed the contacts window, so the recipients can be
    // checked right after it.
    Click(send.get(), CLumioUIDlg::kContacts);
    const RecipientLists& recipients = send->recipients();
    EXPECT_EQ(recipients.m_recipientTexts,
              (std::vector<std::string>{"Aaliyah Brooks", "Aldridge Family Practice"}));
    EXPECT_EQ(recipients.m_recipientNumbers,
              (std::vector<std::string>{"13435550198", "15145550176,18195550106,19025550145"}));
    EXPECT_EQ(recipients.m_recipientIds, (std::vector<std::string>{"c-3001", "c-3005,m-3103,m-3105"}));
    // The recipient lists are parallel: index 0 is the single contact, with an empty member count,
    // and index 1 the organisation. A change to one list has to keep the others in step.
    EXPECT_EQ(recipients.m_recipientMemberCounts, (std::vector<std::string>{"", "3"}));
    EXPECT_EQ(send->recipientList()->RowCount(), 2);

    WhenContactsWindowShows([](CDlgContacts& contacts) {
        // The marked bitmap also stands for contacts chosen on an earlier visit, while IsMarked()
        // covers this visit alone. Row 0 thus looks marked but can still be marked, and selecting
        // it must not add a duplicate.
        EXPECT_EQ(contacts.RowAt(0)->ShownBitmap(), Row::kTopLevelMarkedBitmap) << "chosen before";
        EXPECT_FALSE(contacts.RowAt(0)->IsMarked());
        EXPECT_EQ(contacts.RowAt(1)->ShownBitmap(), Row::kTopLevelUnmarkedBitmap);
        ClickRow(contacts, 0);
        Click(contacts, D::kSelect);
        EXPECT_EQ(contacts.result(), QDialog::Accepted);
    });
    Click(send.get(), CLumioUIDlg::kContacts);
    // Selecting with nothing marked keeps what the send window had.
    WhenContactsWindowShows([](CDlgContacts& contacts) {
        // Accepted because the send window already has recipients. With none, the same click
        // brings an error message and keeps the window open, as the next test shows.
        Click(contacts, D::kSelect);
        EXPECT_EQ(contacts.result(), QDialog::Accepted);
    });
    Click(send.get(), CLumioUIDlg::kContacts);
    EXPECT_EQ(recipients.m_recipientTexts,
              (std::vector<std::string>{"Aaliyah Brooks", "Aldridge Family Practice"}));
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ContactsWindowTest, NothingChosenEscapeAndEnterLeaveTheRecipientsAlone) {
    auto send = OpenSendWindow();
    // The action runs during the click below, within the life of the test, so capturing `this` for
    // the recorded messages is sound.
    WhenContactsWindowShows([this](CDlgContacts& contacts) {
        Click(contacts, D::kSelect);
        EXPECT_TRUE(contacts.isVisible());
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown[0].text, "Select Contact(s)");
        EXPECT_EQ(messages_.shown[0].caption, "Orvane");
        EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Error);
        ClickRow(contacts, 0);
        // Escape is sent to the search field, which must let it through to the dialog. The row
        // marked just before must not reach the send window.
        QTest::keyClick(contacts.Control(D::kSearchField), Qt::Key_Escape);
        EXPECT_EQ(contacts.result(), QDialog::Rejected);
    });
    Click(send.get(), CLumioUIDlg::kContacts);
    EXPECT_TRUE(send->recipients().empty());

    WhenContactsWindowShows([](CDlgContacts& contacts) {
        ClickRow(contacts, 0);
        // Enter in the search field closes the window as accepted but with empty lists, so an
        // accepted result alone does not mean that something was chosen.
        QTest::keyClick(contacts.Control(D::kSearchField), Qt::Key_Return);
        EXPECT_EQ(contacts.result(), QDialog::Accepted);
        EXPECT_TRUE(contacts.m_names.empty()) << "Enter takes no marked row";
    });
    Click(send.get(), CLumioUIDlg::kContacts);
    EXPECT_TRUE(send->recipients().empty());
    EXPECT_EQ(send->recipientList()->RowCount(), 0);

    WhenContactsWindowShows([](CDlgContacts& contacts) {
        ClickRow(contacts, 0);
        // With the focus on the close button, Enter has to press that button and reject, where the
        // same key in the search field accepts.
        contacts.Control(D::kClose)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(contacts.Control(D::kClose), Qt::Key_Return);
        EXPECT_EQ(contacts.result(), QDialog::Rejected) << "Enter on the close button closes";
    });
    Click(send.get(), CLumioUIDlg::kContacts);
    EXPECT_TRUE(send->recipients().empty());
}

} // namespace
} // namespace orvane
