/*
 * Drives the send window and the sign-in window inside the test process, with synthetic mouse and
 * key events, against a fax service running as a process of its own. The fixture signs in and lays
 * out a captured print job; a test then opens the window, waits for it to get from its Loading
 * view to Send, and acts on the controls by their ids. Results are read from the window, from the
 * recorded messages, from the settings and from the service's outbox or request log. Tests that
 * need a slow, failing or logging service replace the fixture's one and point the program at it
 * with a second ScopedApiBase. The last test checks a recipient row without window or service.
 */
#include "cloudclient/account.h"
#include "cloudclient/dialogs/fax_container.h"
#include "cloudclient/dialogs/login_dlg.h"
#include "cloudclient/dialogs/lumioui_dlg.h"
#include "cloudclient/dialogs/masked_number_edit.h"
#include "cloudclient/dialogs/my_combo_box.h"
#include "cloudclient/dialogs/picture_box_ex.h"
#include "cloudclient/settings_store.h"
#include "controls/gdipbutton.h"
#include "platform/command_line.h"
#include "platform/install_folder.h"
#include "platform/message_service.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::FaxServiceOptions;
using test::FaxServiceProcess;
using test::ScopedApiBase;
using D = CLumioUIDlg;

// The flag number by which SelectCountry finds the country with dial code 44.
constexpr int kUkFlag = 385;
// "Orvane v" and the test installation's Version.txt (tests/data/install), as
// it stands.
const QString kCaption = QString::fromUtf8("Orvane v2.4.0 \"beta\" <b>&</b> \xc3\xa9");
// Bounds the failing case alone: WaitFor returns as soon as its condition holds, so a generous
// limit does not slow down a passing test.
constexpr int kReadyTimeoutMs = 20000;

// Lets the event loop run until `done` holds or the time is up.
template <typename Condition> bool WaitFor(Condition done, int timeoutMs = kReadyTimeoutMs) {
    // The condition is tested before the first round of events and once more at the end, so it has
    // to be cheap and free of side effects. Each round handles what is pending, for 20 ms at most,
    // which keeps timers, painting and network replies going while the test waits.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// Sends the click to the middle of the control. The assertion ends just this helper, not the
// calling test, so a missing control is reported and the caller carries on. When the click starts
// a submission or a modal window, the call returns after that is over.
void Click(QWidget* dialog, int id) {
    QWidget* control = FindControlWidget(dialog, id);
    ASSERT_NE(control, nullptr) << id;
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

// Takes bare digits; the field's mask supplies brackets and dashes, so "6135550101" reads
// "(613)-555-0101". The click near the right edge gives the field the focus first, as a user
// would.
void TypeNumber(QWidget* dialog, const QString& digits) {
    auto* field = FindControl<CMaskedNumberEdit>(dialog, D::kNumberField);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 5, field->height() / 2));
    QTest::keyClicks(field, digits);
}

// The label texts in row order, which is the masked form of typed numbers and not the form sent to
// the service.
std::vector<std::string> RowTexts(const CLumioUIDlg& dialog) {
    std::vector<std::string> texts;
    for (int i = 0; i < dialog.recipientList()->RowCount(); ++i) {
        texts.push_back(FindControl<QLabel>(dialog.recipientList()->Row(i), CDlgFaxContList::kText)
                            ->text()
                            .toStdString());
    }
    return texts;
}

// googletest builds a new fixture for each test, so settings folder, job, service and messages
// start afresh every time. The members depend on each other in the order of their declaration.
class LumioUiWindowTest : public ::testing::Test {
protected:
    // Runs once all members exist, so the sign-in reaches the test's service and stores its key in
    // the temporary settings folder.
    void SetUp() override {
        ASSERT_EQ(SignIn(key_, true), SignInOutcome::SignedIn);
        // The blank in the file name makes every test that opens this job depend on correct
        // quoting in the command line. The window deletes the job, hence a copy of the test data.
        job_ = jobs_ / "captured job.ps";
        std::filesystem::copy_file(std::string(orvane::test::kTestDataDir) + "/intake/three_pages.ps", job_);
    }

    // Built anew at each call from job_, so it is valid only after SetUp has set that path. There
    // is no title in it.
    std::string CommandLine() const { return JoinCommandLine({"-fromspooler", "-pages", "3", job_}); }

    std::unique_ptr<CLumioUIDlg> OpenSendWindow() {
        auto dialog = std::make_unique<CLumioUIDlg>(CommandLine(), key_);
        dialog->show();
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // On a timeout the caller still gets the window, in whatever view it is stuck.
        EXPECT_TRUE(WaitFor([&] { return dialog->view() == D::View::Send; }));
        return dialog;
    }

    // One folder for each fax received. The order of a directory listing is unspecified, so tests
    // look at element 0 after checking that there is just one.
    std::vector<std::filesystem::path> Faxes() const {
        std::vector<std::filesystem::path> faxes;
        for (const auto& entry : std::filesystem::directory_iterator(service_->outbox())) {
            faxes.push_back(entry.path());
        }
        return faxes;
    }

    // The key that SetUp signs in with and that is given to the windows. A test that changes it
    // has to call SignIn again, or window and stored settings belong to different accounts.
    std::string key_ = "demo-key-0001";
    test::TempDir config_;
    // Has to come after config_, whose path it uses, and stands before everything that reads or
    // writes settings.
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    test::TempDir jobs_;
    std::string job_;
    // A pointer, so that a test can put a differently configured service in its place.
    std::unique_ptr<FaxServiceProcess> service_ = std::make_unique<FaxServiceProcess>();
    // Takes the address of the first service when the fixture is built. It does not follow
    // service_, which is why a test that replaces the service needs a ScopedApiBase of its own.
    ScopedApiBase base_{service_->baseUrl()};
    // Collects the messages for the user in shown, with text, caption and icon, for the tests to
    // check.
    ScopedMessageRecorder messages_;
};

// The full path of a fax: two numbers under different masks, a cover page, the submission, and the
// parts that arrive at the service.
TEST_F(LumioUiWindowTest, TypedNumbersOfTwoCountriesAndACoverPageReachTheService) {
    key_ = "demo-key-0002"; // international faxing allowed
    ASSERT_EQ(SignIn(key_, true), SignInOutcome::SignedIn);
    auto dialog = OpenSendWindow();
    const std::string pdfPath = dialog->documentPath();
    ASSERT_TRUE(pdfPath.ends_with(".pdf")) << pdfPath;
    EXPECT_FALSE(test::FileExists(job_)) << "the captured job is gone once converted";
    // Read now because the file goes with the window. The bytes are compared with the uploaded
    // part further down.
    const std::string pdf = test::ReadFileBytes(pdfPath);

    TypeNumber(dialog.get(), "6135550101");
    Click(dialog.get(), D::kAddNumber);
    dialog->SelectCountry(kUkFlag);
    EXPECT_EQ(dialog->country().dialCode, "44");
    TypeNumber(dialog.get(), "2079460958");
    Click(dialog.get(), D::kAddNumber);
    // Each row keeps the mask of the country it was typed under, even after the country has
    // changed.
    EXPECT_EQ(RowTexts(*dialog), (std::vector<std::string>{"(613)-555-0101", "2079-460958"}));

    Click(dialog.get(), D::kAddCoverPage);
    ASSERT_EQ(dialog->view(), D::View::CoverPage);
    QTest::keyClicks(FindControl<QLineEdit>(dialog.get(), D::kDeliverTo), "Dr. Chen");
    QTest::keyClicks(FindControl<QLineEdit>(dialog.get(), D::kSubject), "Referral");
    QTest::keyClicks(FindControl<QLineEdit>(dialog.get(), D::kNotes), "Two pages follow");
    auto* coverPages = FindControl<CMyComboBox>(dialog.get(), D::kCoverPageList);
    EXPECT_EQ(coverPages->currentText(), "Legal Notice") << "the account's default";

    Click(dialog.get(), D::kSend);
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Success! Your fax has been sent");

    const auto faxes = Faxes();
    ASSERT_EQ(faxes.size(), 1u);
    const auto manifest = nlohmann::json::parse(test::ReadFileBytes(faxes[0] / "manifest.json"));
    std::vector<std::string> names;
    for (const auto& part : manifest["parts"]) {
        names.push_back(part["name"]);
    }
    // The order of the parts is checked as well, and the indices 0, 3, 4 and 7 used below rest on
    // it.
    EXPECT_EQ(names, (std::vector<std::string>{"recipientFax", "recipientContacts", "coverPage", "file",
                                               "recipientName", "subject", "notes", "coverPageId"}));
    // Mask characters are stripped and each number gets a plus and the dial code of its own
    // country: "(613)-555-0101" becomes +16135550101 and "2079-460958" becomes +442079460958.
    EXPECT_EQ(manifest["parts"][0]["value"], "+16135550101,+442079460958");
    EXPECT_EQ(manifest["parts"][4]["value"], "Dr. Chen");
    EXPECT_EQ(manifest["parts"][7]["value"], "cp-201");
    EXPECT_EQ(test::ReadFileBytes(faxes[0] / manifest["parts"][3]["file"].get<std::string>()), pdf);
    EXPECT_EQ(GetSetting(kSettingsSection, "COVERPAGENAME"), "Legal Notice");

    // Destroying the window is what removes the PDF, so the check has to follow the reset.
    dialog.reset();
    EXPECT_FALSE(test::FileExists(pdfPath)) << "a sent fax leaves no file behind";
}

// Adding a number puts the field back to its bare mask. With a recipient in the list that is no
// error for Send, unlike an empty list, which NumberChecksOfAddAndSend covers.
TEST_F(LumioUiWindowTest, WithoutCoverPageFourPartsAndTheUntouchedFieldIsIgnored) {
    auto dialog = OpenSendWindow();
    EXPECT_EQ(dialog->country().mask, "(###)-###-####");
    TypeNumber(dialog.get(), "6135550101");
    Click(dialog.get(), D::kAddNumber);
    // Enter sends, wherever the focus is.
    QTest::keyClick(FindControlWidget(dialog.get(), D::kNumberField), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const auto faxes = Faxes();
    ASSERT_EQ(faxes.size(), 1u);
    const auto manifest = nlohmann::json::parse(test::ReadFileBytes(faxes[0] / "manifest.json"));
    // Without a cover page the name, subject, notes and cover page id are left out altogether,
    // while the coverPage part is still sent, as "false".
    ASSERT_EQ(manifest["parts"].size(), 4u);
    EXPECT_EQ(manifest["parts"][0]["value"], "+16135550101");
    EXPECT_EQ(manifest["parts"][2]["value"], "false");
}

// Enter sends the fax from elsewhere in the window, so these two buttons must take the key for
// themselves. Otherwise a user who tabs to Close and presses Enter would send the fax he meant to
// drop.
TEST_F(LumioUiWindowTest, EnterOnTheCloseOrMinimiseButtonActsAsThatButtonAndSendsNothing) {
    struct Case {
        int button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // True when the key must close the window as rejected, false when it must minimise it.
        bool closes;
    };
    for (const Case& c : {
             Case{D::kClose, Qt::Key_Return, Qt::NoModifier, true},
             Case{D::kClose, Qt::Key_Enter, Qt::KeypadModifier, true},
             Case{D::kClose, Qt::Key_Space, Qt::NoModifier, true},
             Case{D::kMinimise, Qt::Key_Return, Qt::NoModifier, false},
             Case{D::kMinimise, Qt::Key_Space, Qt::NoModifier, false},
         }) {
        // The window of the previous case deleted the job when it went. In the first case the copy
        // from SetUp is still there, hence the permission to overwrite.
        std::filesystem::copy_file(std::string(orvane::test::kTestDataDir) + "/intake/three_pages.ps", job_,
                                   std::filesystem::copy_options::overwrite_existing);
        auto dialog = OpenSendWindow();
        TypeNumber(dialog.get(), "6135550101");
        Click(dialog.get(), D::kAddNumber);
        // With an empty list a wrongly triggered Send would be turned down anyway, and the checks
        // for an empty outbox would prove nothing.
        ASSERT_EQ(dialog->recipients().size(), 1u) << "Send would have somebody to send to";
        QWidget* button = FindControlWidget(dialog.get(), c.button);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus()) << c.button;
        QTest::keyClick(button, c.key, c.modifiers);
        if (c.closes) {
            EXPECT_FALSE(dialog->isVisible()) << c.button << " key " << c.key;
            EXPECT_EQ(dialog->result(), QDialog::Rejected) << c.button << " key " << c.key;
        } else {
            EXPECT_TRUE(dialog->isMinimized()) << c.button << " key " << c.key;
            EXPECT_TRUE(dialog->isVisible()) << c.button << " key " << c.key;
        }
        // Neither the messages nor the outbox are cleared between cases, so a stray submission
        // also fails the cases after it.
        EXPECT_TRUE(messages_.shown.empty()) << "no submission, so no message";
        EXPECT_TRUE(Faxes().empty()) << c.button << " key " << c.key << ": nothing was sent";
    }
}

TEST_F(LumioUiWindowTest, EnterOnTheSignInWindowsCloseButtonCancelsWithoutSigningIn) {
    CLumioUILoginDlg signIn;
    signIn.show();
    // A valid key other than the stored one, so that a sign-in by mistake would show as a changed
    // USERNAME.
    FindControl<QLineEdit>(&signIn, CLumioUILoginDlg::kKeyField)->setText("demo-key-0002");
    QWidget* close = FindControlWidget(&signIn, CLumioUILoginDlg::kClose);
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_FALSE(signIn.isVisible());
    EXPECT_EQ(signIn.result(), QDialog::Rejected);
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), key_) << "the key typed was not signed in with";
    EXPECT_TRUE(messages_.shown.empty());
}

// Add and Send apply the same check to a number in the field. Send differs when the field is
// untouched: with nobody in the list it says "Fax Number is empty" rather than "Invalid Fax
// Number".
TEST_F(LumioUiWindowTest, NumberChecksOfAddAndSend) {
    auto dialog = OpenSendWindow();
    EXPECT_EQ(FindControl<QLabel>(dialog.get(), D::kTitle)->text(), kCaption);
    EXPECT_EQ(dialog->windowTitle(), kCaption);
    Click(dialog.get(), D::kAddNumber); // untouched field: the mask's literals
    TypeNumber(dialog.get(), "5551234");
    Click(dialog.get(), D::kAddNumber); // 7 digits
    Click(dialog.get(), D::kSend);      // still 7 digits
    // Takes the 7 digits out again, so that the next Send meets an empty list together with a bare
    // mask.
    FindControl<CMaskedNumberEdit>(dialog.get(), D::kNumberField)->SetEmpty();
    Click(dialog.get(), D::kSend); // empty list, untouched field
    std::vector<std::string> shown;
    for (const auto& message : messages_.shown) {
        shown.push_back(message.text);
        EXPECT_EQ(message.caption, "Orvane");
        EXPECT_EQ(message.icon, MessageIcon::Warning);
    }
    // One message for each of the four clicks, in their order: Add with a bare mask, Add with 7
    // digits, Send with 7 digits, Send with nothing.
    EXPECT_EQ(shown, (std::vector<std::string>{"Invalid Fax Number", "Invalid Fax Number",
                                               "Invalid Fax Number", "Fax Number is empty"}));
    TypeNumber(dialog.get(), "55512345");
    Click(dialog.get(), D::kAddNumber); // 8 digits are enough
    // The row ends with the last digit typed, so 8 digits give "(555)-123-45" without the mask's
    // unfilled places. The field itself goes back to the bare mask.
    EXPECT_EQ(RowTexts(*dialog), (std::vector<std::string>{"(555)-123-45"}));
    EXPECT_EQ(FindControl<CMaskedNumberEdit>(dialog.get(), D::kNumberField)->GetText(), "(   )-   -    ");
    // Escape closes the window as cancelled; nothing was sent.
    QTest::keyClick(FindControlWidget(dialog.get(), D::kNumberField), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(Faxes().empty());
}

TEST_F(LumioUiWindowTest, RemovingTheFirstRecipientRebuildsTheRows) {
    auto dialog = OpenSendWindow();
    for (const QString number : {"6135550101", "8195550177", "4165550198"}) {
        TypeNumber(dialog.get(), number);
        Click(dialog.get(), D::kAddNumber);
    }
    Click(dialog->recipientList()->Row(0), CDlgFaxContList::kRemove);
    // The clicked button sits in a row that is itself being removed, so the test lets events run
    // until the list has its new length.
    ASSERT_TRUE(WaitFor([&] { return dialog->recipientList()->RowCount() == 2; }));
    EXPECT_EQ(RowTexts(*dialog), (std::vector<std::string>{"(819)-555-0177", "(416)-555-0198"}));
    EXPECT_EQ(dialog->recipients().m_recipientNumbers.size(), 2u);
    // The row for 416 was number 2 and must now be number 1, so that its index still matches its
    // place among the recipients.
    EXPECT_EQ(static_cast<CDlgFaxContList*>(dialog->recipientList()->Row(1))->index(), 1);
    // 85 for two rows: 37 for each, 1 above and 10 below. A height left over from three rows would
    // be 122.
    EXPECT_EQ(dialog->recipientList()->scroller().contentHeight(), 1 + 37 * 2 + 10);
}

// After a failed submission the user must be able to try again without typing anything anew:
// recipients, cover page fields, view and PDF all stay.
TEST_F(LumioUiWindowTest, FailedSendKeepsEverything) {
    auto dialog = OpenSendWindow();
    TypeNumber(dialog.get(), "6135550101");
    Click(dialog.get(), D::kAddNumber);
    Click(dialog.get(), D::kAddCoverPage);
    QTest::keyClicks(FindControl<QLineEdit>(dialog.get(), D::kSubject), "Invoice");
    // Stopped once the window is ready, so that the submission alone fails, and does so for want
    // of a connection.
    service_->Stop();
    Click(dialog.get(), D::kSend);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Upload Failed : Couldn't connect to server");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->view(), D::View::CoverPage);
    EXPECT_EQ(RowTexts(*dialog), (std::vector<std::string>{"(613)-555-0101"}));
    EXPECT_EQ(FindControl<QLineEdit>(dialog.get(), D::kSubject)->text(), "Invoice");
    EXPECT_TRUE(test::FileExists(dialog->documentPath()));
}

TEST_F(LumioUiWindowTest, DigitsTypedWhileAFaxIsSentReachTheNumberFieldInOrder) {
    // The submission waits until the test has typed and releases it.
    test::TempDir holds;
    const std::string release = holds / "release";
    // The service holds the submission until the release file exists and then answers with an
    // error, so the window stays open and its number field can be read afterwards. Sign-in is not
    // affected, as the fault is tied to the send path.
    service_ = std::make_unique<FaxServiceProcess>(
        FaxServiceOptions{{"--hold-until", release, "--fault-path", "/v1/fax/send", "--http500"}});
    ScopedApiBase slowBase(service_->baseUrl());
    auto dialog = OpenSendWindow();
    TypeNumber(dialog.get(), "6135550101");
    Click(dialog.get(), D::kAddNumber);
    auto* field = FindControl<CMaskedNumberEdit>(dialog.get(), D::kNumberField);
    bool typedDuringTheRequest = false;
    // Click on Send returns when the submission is over, so the typing has to come from a timer
    // that fires while the window waits for the reply.
    QTimer whileHeld;
    QObject::connect(&whileHeld, &QTimer::timeout, [&] {
        // The ".held" file tells that the request has reached the service. Typing before that
        // would not test input during a request, and the flag keeps later ticks from typing again.
        if (typedDuringTheRequest || !test::FileExists(release + ".held")) {
            return;
        }
        QTest::keyClicks(field, "81955");
        QTest::keyClick(field, Qt::Key_Return); // would send again
        QTest::keyClicks(field, "50177");
        typedDuringTheRequest = true;
        // Written after the last key, so the submission cannot end between the two halves of the
        // number.
        test::WriteFileBytes(release, "");
    });
    whileHeld.start(20);
    Click(dialog.get(), D::kSend);
    whileHeld.stop();
    ASSERT_TRUE(typedDuringTheRequest) << "the submission ended before the digits were typed";
    ASSERT_EQ(messages_.shown.size(), 1u) << "one failed submission";
    EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Error);
    // The two halves "81955" and "50177" have to come out as one number in the order typed.
    // Waiting is needed because the keys may reach the field after the submission has returned.
    ASSERT_TRUE(WaitFor([&] { return field->GetText() == "(819)-555-0177"; }))
        << "the field holds '" << field->GetText() << "'";
    // Gives a second submission, set off late by the held Enter, time to appear before the
    // messages are counted again.
    QTest::qWait(100);
    EXPECT_EQ(messages_.shown.size(), 1u) << "Enter typed during the request sent nothing";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(RowTexts(*dialog), (std::vector<std::string>{"(613)-555-0101"}));
    EXPECT_TRUE(Faxes().empty());
}

TEST_F(LumioUiWindowTest, CoverPageNeedsTheAccountIdentifiers) {
    // Cleared after the sign-in in SetUp, which leaves a stored key without its user id.
    SetSetting(kSettingsSection, "userId", "");
    auto dialog = OpenSendWindow();
    Click(dialog.get(), D::kAddCoverPage);
    EXPECT_EQ(dialog->view(), D::View::Send);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Relogin application to receive userid");
    EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Error);
}

TEST_F(LumioUiWindowTest, ChangeOfKeyShowsOnlyTheNewAccountsCoverPages) {
    auto dialog = OpenSendWindow();
    auto* coverPages = FindControl<CMyComboBox>(dialog.get(), D::kCoverPageList);
    ASSERT_EQ(coverPages->count(), 3);
    EXPECT_EQ(coverPages->currentText(), "Ortiz Design Letterhead");
    // The sign-in window opens modally; answer it with the other account's key.
    QTimer::singleShot(200, [] {
        auto* signIn = qobject_cast<CLumioUILoginDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(signIn, nullptr);
        FindControl<QLineEdit>(signIn, CLumioUILoginDlg::kKeyField)->setText("demo-key-0002");
        signIn->OnSignIn();
    });
    Click(dialog.get(), D::kChangeKey);
    EXPECT_EQ(dialog->applicationKey(), "demo-key-0002");
    QStringList names;
    for (int i = 0; i < coverPages->count(); ++i) {
        names << coverPages->itemText(i);
    }
    // The first account's three cover pages are replaced, not added to, and the selection moves to
    // the new account's default.
    EXPECT_EQ(names, (QStringList{"Legal Notice", "Privileged and Confidential"}));
    EXPECT_EQ(coverPages->currentText(), "Legal Notice");
}

TEST_F(LumioUiWindowTest, CountryMenuOffersCanadaAndTheUsaTwice) {
    auto dialog = OpenSendWindow();
    // The menu is opened twice to show that a second opening does not add the entries again.
    for (int opening = 0; opening < 2; ++opening) {
        Click(dialog.get(), D::kCountryArrow);
        ASSERT_NE(dialog->countryMenu(), nullptr);
        QStringList texts;
        for (const QAction* action : dialog->countryMenu()->actions()) {
            texts << action->text();
        }
        EXPECT_EQ(texts, (QStringList{"Canada +1", "USA +1"}));
        dialog->countryMenu()->actions().at(0)->trigger();
        dialog->countryMenu()->close();
    }
    EXPECT_EQ(dialog->country().flagNumber, 171);
}

TEST_F(LumioUiWindowTest, WindowKeepsPaintingAndIgnoresInputWhileARequestWaits) {
    service_ = std::make_unique<FaxServiceProcess>(
        FaxServiceOptions{{"--delay-ms", "1500", "--fault-path", "/coverpages"}});
    ScopedApiBase slowBase(service_->baseUrl());
    // Built by hand and not with OpenSendWindow, because the counter has to be connected before
    // the window shows its first frame.
    CLumioUIDlg dialog(CommandLine(), key_);
    auto* picture = FindControl<CPictureBoxEx>(&dialog, D::kLoadingPicture);
    int framesShown = 0;
    QObject::connect(picture, &CPictureBoxEx::frameShown, [&] { ++framesShown; });
    dialog.show();
    // Fires 300 ms in, before the 1500 ms delay of the cover pages can be over. Were the click
    // obeyed, the window would never get to its Send view.
    QTimer::singleShot(300, [&] { Click(&dialog, D::kClose); });
    ASSERT_TRUE(WaitFor([&] { return dialog.view() == D::View::Send; }));
    EXPECT_GT(framesShown, 5) << "the loading picture played on while the cover pages were fetched";
    EXPECT_TRUE(dialog.isVisible()) << "the close click during the request was ignored";
}

// The country list is asked for once the window shows its Loading view, so a
// slow service never leaves the user looking at nothing.
TEST_F(LumioUiWindowTest, TheLoadingViewIsOnScreenWhileTheCountriesAreFetched) {
    key_ = "demo-key-0002"; // international faxing allowed: the list comes from the service
    ASSERT_EQ(SignIn(key_, true), SignInOutcome::SignedIn);
    test::TempDir logs;
    service_ = std::make_unique<FaxServiceProcess>(FaxServiceOptions{
        {"--delay-ms", "1500", "--fault-path", "/fax/countries", "--request-log", logs / "requests.jsonl"}});
    ScopedApiBase slowBase(service_->baseUrl());
    CLumioUIDlg dialog(CommandLine(), key_);
    bool seenWhileFetching = false;
    QTimer probe;
    // Every 50 ms it looks for both facts at once: the countries have been asked for, and the
    // Loading view with its picture is visible. The 1500 ms delay leaves time for many such looks.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const std::string log = test::ReadFileBytes(logs / "requests.jsonl");
        const bool countriesAsked = log.find("/fax/countries") != std::string::npos;
        if (countriesAsked && dialog.isVisible() && dialog.view() == D::View::Loading &&
            FindControlWidget(&dialog, D::kLoadingPicture)->isVisible()) {
            seenWhileFetching = true;
        }
    });
    probe.start(50);
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.view() == D::View::Send; }));
    EXPECT_TRUE(seenWhileFetching) << "the Loading view was not on screen during the countries request";
    EXPECT_EQ(dialog.country().dialCode, "1");
    EXPECT_EQ(dialog.country().flagNumber, 172);
}

// A large fax shows how much of it has gone out, and the window keeps
// painting meanwhile.
TEST_F(LumioUiWindowTest, SendingShowsTheUploadProgress) {
    // A page of noise that no compression shrinks: a PDF of several
    // megabytes, made in well under a second.
    constexpr int kWidth = 8000;
    // At one bit a pixel, 8000 by 4000 pixels are 4,000,000 bytes of noise. The size check below
    // asks for more than 4,194,304 bytes, so it relies on the PDF coming out larger than its raw
    // data.
    constexpr int kHeight = 4000;
    // PostScript that stretches a one-bit image over a page of 612 by 792 points, with the
    // negative height putting the first row at the top. The image is read from the file itself,
    // starting right after the newline that ends the word image, so nothing may be put between
    // that newline and the noise.
    std::string big = "%!PS\n612 792 scale\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                      " 1 [" + std::to_string(kWidth) + " 0 0 -" + std::to_string(kHeight) + " 0 " +
                      std::to_string(kHeight) + "] currentfile image\n";
    // A fixed seed gives the same page, and so the same size, on every run.
    std::mt19937 noise(7);
    for (int i = 0; i < kWidth * kHeight / 8; ++i) {
        big.push_back(static_cast<char>(noise() & 0xff));
    }
    big += "\nshowpage\n";
    test::WriteFileBytes(job_, big);
    auto dialog = OpenSendWindow();
    ASSERT_TRUE(dialog->documentPath().ends_with(".pdf")) << dialog->documentPath();
    ASSERT_GT(std::filesystem::file_size(dialog->documentPath()), 4u * 1024 * 1024);
    auto* bar = FindControl<QProgressBar>(dialog.get(), D::kUploadProgress);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->accessibleName(), "Upload progress");
    std::vector<int> values;
    bool shownWhileSending = false;
    // Connected before Send, so the first step is not missed. The bar is checked at each change
    // because it is hidden before and after the submission.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        values.push_back(value);
        shownWhileSending = shownWhileSending || bar->isVisible();
    });
    TypeNumber(dialog.get(), "6135550101");
    // The service's reply and the transfer's progress are for ORVANE_DEBUG=1.
    test::ScopedEnv quiet("ORVANE_DEBUG", "");
    // Capturing starts after the window is ready, so what is compared with the empty string comes
    // from the submission alone.
    test::StreamCapture out(STDOUT_FILENO);
    test::StreamCapture err(STDERR_FILENO);
    Click(dialog.get(), D::kSend);
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(err.Take(), "");
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Success! Your fax has been sent");
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(shownWhileSending);
    // Equal neighbours would pass, a step back would not. Together with the last value being the
    // maximum, this shows one run from start to end.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "progress only goes forward";
    EXPECT_EQ(values.back(), bar->maximum()) << "the whole fax went out";
    EXPECT_GT(values.size(), 2u) << "progress came in steps";
    EXPECT_FALSE(bar->isVisible()) << "the bar goes once the send is over";
}

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    // Counting starts with the construction, so a counter has to exist before the action it is to
    // observe. The watched object is not owned.
    EventCounter(QObject* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
    int count() const { return count_; }

protected:
    // Returning false passes every event on, so the watched widget behaves as if nobody were
    // counting.
    bool eventFilter(QObject*, QEvent* event) override {
        count_ += event->type() == type_ ? 1 : 0;
        return false;
    }

private:
    QEvent::Type type_;
    int count_ = 0;
};

TEST_F(LumioUiWindowTest, SendAndSignInWindowsComeToTheFrontWhenShown) {
    struct Case {
        const char* what;
        // Returns the common base class, which lets one table hold both kinds of window.
        std::function<std::unique_ptr<QDialog>()> open;
    };
    for (const Case& c : {
             Case{"send window", [this] { return std::make_unique<CLumioUIDlg>(CommandLine(), key_); }},
             Case{"sign-in window", [] { return std::make_unique<CLumioUILoginDlg>(); }},
         }) {
        // Another window is made active first. Without it the tested window could be active simply
        // for being alone, and the test would prove nothing.
        QWidget other;
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other; })) << c.what;

        std::unique_ptr<QDialog> window = c.open();
        // Installed between making and showing the window, since the window is to raise itself
        // while it is being shown.
        EventCounter raised(window.get(), QEvent::ZOrderChange);
        window->show();
        EXPECT_GE(raised.count(), 1) << c.what << " is raised above the other windows";
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window.get(); }))
            << c.what << " is the active window";
        // The send window is given time to finish loading before it is destroyed. The sign-in
        // window has no such phase.
        if (auto* send = qobject_cast<CLumioUIDlg*>(window.get())) {
            ASSERT_TRUE(WaitFor([&] { return send->view() == D::View::Send; }));
        }
    }
}

TEST_F(LumioUiWindowTest, ControlsTellScreenReadersWhatTheyAreInTheTabOrder) {
    auto dialog = OpenSendWindow();
    struct Case {
        int id;
        const char* name;
    };
    // Serves two checks: each entry gives a control's accessible name, and the sequence itself is
    // the expected tab order.
    const std::vector<Case> inTabOrder{
        {D::kCountryArrow, "Country"},
        {D::kFlag, "Country"},
        {D::kMinimise, "Minimise"},
        {D::kClose, "Close"},
        {D::kChangeKey, "Change key"},
        {D::kNumberField, "Fax number"},
        {D::kContacts, "Contacts"},
        {D::kAddNumber, "Add number"},
        {D::kAddCoverPage, "Add cover page"},
        {D::kDeliverTo, "Deliver to"},
        {D::kSubject, "Subject"},
        {D::kNotes, "Notes"},
        {D::kCoverPageList, "Cover page"},
        {D::kSend, "Send"},
        {D::kRemoveCoverPage, "Remove cover page"},
    };
    std::vector<int> expectedOrder;
    for (const Case& c : inTabOrder) {
        expectedOrder.push_back(c.id);
        EXPECT_EQ(FindControlWidget(dialog.get(), c.id)->accessibleName(), QString::fromUtf8(c.name)) << c.id;
    }
    EXPECT_EQ(FindControlWidget(dialog.get(), D::kSend)->accessibleDescription(),
              "Sends the fax to the recipients");
    EXPECT_EQ(FindControlWidget(dialog.get(), D::kClose)->accessibleDescription(),
              "Closes the window without sending the fax");
    EXPECT_EQ(dialog->recipientList()->accessibleName(), "Recipients");

    std::vector<int> tabOrder;
    QWidget* first = FindControlWidget(dialog.get(), D::kCountryArrow);
    QWidget* widget = first;
    // The focus chain is a ring, so the walk ends at the recipient list or, failing that, back at
    // its start. Only direct children of the window that take Tab and have a control id are noted.
    // Visibility is not asked for, so the cover page's fields count although the Send view is
    // showing.
    do {
        if (widget->parentWidget() == dialog.get() && (widget->focusPolicy() & Qt::TabFocus) &&
            ControlIdOf(widget)) {
            tabOrder.push_back(*ControlIdOf(widget));
        }
        widget = widget->nextInFocusChain();
    } while (widget != first && widget != dialog->recipientList());
    EXPECT_EQ(tabOrder, expectedOrder);
    EXPECT_EQ(widget, dialog->recipientList()) << "the recipient list follows the last control";

    TypeNumber(dialog.get(), "6135550101");
    Click(dialog.get(), D::kAddNumber);
    QWidget* row = dialog->recipientList()->Row(0);
    EXPECT_EQ(row->accessibleName(), "(613)-555-0101");
    EXPECT_EQ(row->accessibleDescription(), "Fax number");
    // The button's name includes the number, so that the Remove buttons of several rows can be
    // told apart by ear.
    EXPECT_EQ(FindControlWidget(row, CDlgFaxContList::kRemove)->accessibleName(), "Remove (613)-555-0101");
    EXPECT_EQ(FindControlWidget(row, CDlgFaxContList::kRemove)->accessibleDescription(),
              "Takes this recipient off the fax");

    Click(dialog.get(), D::kCountryArrow);
    QMenu* menu = dialog->countryMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->accessibleName(), "Country");
    EXPECT_EQ(menu->accessibleDescription(), "Countries and their dial codes");
    // Asks Qt's accessibility layer itself, the way a screen reader does, so that the menu entries
    // are checked as they are announced.
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->childCount(), 2);
    EXPECT_EQ(items->child(0)->text(QAccessible::Name), "Canada +1");
    EXPECT_EQ(items->child(1)->text(QAccessible::Name), "USA +1");
    menu->close();

    CLumioUILoginDlg signIn(dialog.get());
    for (const Case& c :
         {Case{CLumioUILoginDlg::kKeyField, "Application key"}, Case{CLumioUILoginDlg::kSignIn, "Sign in"},
          Case{CLumioUILoginDlg::kMinimise, "Minimise"}, Case{CLumioUILoginDlg::kClose, "Close"}}) {
        EXPECT_EQ(FindControlWidget(&signIn, c.id)->accessibleName(), QString::fromUtf8(c.name)) << c.id;
    }
}

// One job and the circumstances that keep it from becoming a PDF, with the message the user must
// see.
struct FailedIntakeCase {
    const char* name;
    std::string job;          // "" keeps the three-page job
    const char* secondsLimit; // of the conversion; "" for the default
    rlim_t fileSizeLimit;     // 0: none
    std::string told;
};

// A job that does not become a PDF is never faxed as it was captured: the
// user is told, the window closes, and the service is sent nothing.
TEST_F(LumioUiWindowTest, AJobThatDoesNotBecomeAPdfIsToldAndNotSent) {
    const std::string notConverted =
        "The document could not be made into a PDF, so it was not sent. Please print it again.";
    const FailedIntakeCase cases[] = {
        {"not PostScript", std::string("\x01\x02 not postscript", 17), "", 0, notConverted},
        // More than the three-page job's copy takes, less than its PDF.
        {"PDF cut off at the file size limit", "", "", 1024, notConverted},
        {"never ends", "%!PS\n{} loop\n", "2", 0,
         "The document took too long to make into a PDF, so it was not sent. Please print it again."},
    };
    test::TempDir logs;
    // Replaced so that requests are logged. The log runs over all cases and is read once at the
    // end.
    service_ =
        std::make_unique<FaxServiceProcess>(FaxServiceOptions{{"--request-log", logs / "requests.jsonl"}});
    ScopedApiBase loggedBase(service_->baseUrl());
    for (const auto& c : cases) {
        // The count of one message is checked for each case, so those of the case before have to
        // go.
        messages_.shown.clear();
        if (!c.job.empty()) {
            test::WriteFileBytes(job_, c.job);
        } else {
            std::filesystem::copy_file(std::string(orvane::test::kTestDataDir) + "/intake/three_pages.ps",
                                       job_, std::filesystem::copy_options::overwrite_existing);
        }
        test::ScopedEnv limit("ORVANE_CONVERSION_SECONDS", c.secondsLimit);
        {
            // For as long as the conversion may write.
            std::optional<test::FileSizeLimit> sizeLimit;
            // The limit is declared ahead of the window and so outlasts it. It is lifted at the
            // end of the block, before the next case writes its job.
            if (c.fileSizeLimit > 0) {
                sizeLimit.emplace(c.fileSizeLimit);
            }
            QElapsedTimer clock;
            clock.start();
            CLumioUIDlg dialog(CommandLine(), key_);
            // Stays at -1 until the probe first finds the Loading view on the screen, and then
            // keeps that first time.
            qint64 firstLoadingOnScreenMs = -1;
            QTimer probe;
            QObject::connect(&probe, &QTimer::timeout, [&] {
                if (firstLoadingOnScreenMs < 0 && dialog.isVisible() && dialog.view() == D::View::Loading &&
                    FindControlWidget(&dialog, D::kLoadingPicture)->isVisible()) {
                    firstLoadingOnScreenMs = clock.elapsed();
                }
            });
            probe.start(20);
            dialog.show();
            ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); })) << c.name << ": the window stayed open";
            EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.name;
            EXPECT_EQ(dialog.documentPath(), job_) << c.name << ": only the captured file is left";
            // Timing is checked only where the conversion is known to last, as the endless job
            // runs for its full 2 seconds. Seeing the view within 1500 ms then proves that it came
            // up before the conversion ended.
            if (std::string(c.secondsLimit) == "2") {
                // The conversion runs beside the window: the Loading view is
                // on screen long before the limit.
                EXPECT_GE(firstLoadingOnScreenMs, 0) << c.name;
                EXPECT_LT(firstLoadingOnScreenMs, 1500) << c.name;
            }
        }
        // Checked outside the block because the captured file is removed with the window object.
        EXPECT_FALSE(test::FileExists(job_)) << c.name << ": deleted when the window closes";
        ASSERT_EQ(messages_.shown.size(), 1u) << c.name;
        EXPECT_EQ(messages_.shown[0].text, c.told) << c.name;
        EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Error) << c.name;
    }
    EXPECT_TRUE(Faxes().empty());
    const std::string log = test::ReadFileBytes(logs / "requests.jsonl");
    // The start of the path used for sending must not occur in the log at all, so an attempt that
    // the service turned down would be noticed too.
    EXPECT_EQ(log.find("/v1/fax"), std::string::npos) << log;
}

// A window closed while its job is converted does not wait for the
// conversion's time limit: Ghostscript is ended with it.
TEST_F(LumioUiWindowTest, ClosingWhileTheJobIsConvertedEndsTheConversion) {
    constexpr qint64 kMostTheCloseMayTakeMs = 5000;
    // An endless PostScript loop. No conversion limit is set here, so the default one applies and
    // the job is still running when the window goes.
    test::WriteFileBytes(job_, "%!PS\n{} loop\n");
    // Lives outside the block because it times the window's destructor: started as the last
    // statement inside, read right after the block.
    QElapsedTimer closing;
    {
        CLumioUIDlg dialog(CommandLine(), key_);
        dialog.show();
        QElapsedTimer shown;
        shown.start();
        // Lets events run for half a second, which is the point of the call; its result does not
        // matter.
        WaitFor([&] { return shown.elapsed() > 500; });
        ASSERT_EQ(dialog.view(), D::View::Loading) << "the endless job is still being converted";
        closing.start();
    }
    EXPECT_LT(closing.elapsed(), kMostTheCloseMayTakeMs) << "the window waited for Ghostscript";
    EXPECT_FALSE(test::FileExists(job_)) << "the captured file went with the window";
    // Ending the conversion by closing the window is the user's own doing and must not be reported
    // as a failed document.
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(LumioUiWindowTest, JobsThatCannotBeNamed) {
    // The quote is never closed, so no file name can be read from the line. The window has to
    // close by itself as rejected instead of staying in its Loading view.
    CLumioUIDlg noFile("-fromspooler -pages 1 \"unclosed", key_);
    noFile.show();
    ASSERT_TRUE(WaitFor([&] { return !noFile.isVisible(); }));
    EXPECT_EQ(noFile.result(), QDialog::Rejected);
}

// A refused key followed by an accepted one in the same window. The refusal keeps window and
// stored key but leaves userId empty; the accepted key closes the window and stores the new
// account's default cover page as well.
TEST_F(LumioUiWindowTest, SignInWindowStoresTheKeyOrKeepsTheOldOne) {
    CLumioUILoginDlg signIn;
    signIn.show();
    auto* field = FindControl<QLineEdit>(&signIn, CLumioUILoginDlg::kKeyField);
    EXPECT_EQ(field->text().toStdString(), key_) << "filled from the stored key";
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    field->setText("wrong-key");
    Click(&signIn, CLumioUILoginDlg::kSignIn);
    EXPECT_TRUE(signIn.isVisible());
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), key_);
    EXPECT_EQ(GetSetting(kSettingsSection, "userId"), "");
    field->setText("demo-key-0002");
    Click(&signIn, CLumioUILoginDlg::kSignIn);
    EXPECT_FALSE(signIn.isVisible());
    EXPECT_EQ(signIn.result(), QDialog::Accepted);
    EXPECT_EQ(signIn.m_key, "demo-key-0002");
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), "demo-key-0002");
    EXPECT_EQ(GetSetting(kSettingsSection, "COVERPAGEID"), "cp-201");
    // One message for each attempt, so index 0 belongs to the refused key and index 1 to the
    // accepted one.
    ASSERT_EQ(messages_.shown.size(), 2u);
    EXPECT_EQ(messages_.shown[0].text, "Invalid key. Please check your key and try again");
    EXPECT_EQ(messages_.shown[1].text, "Success! Your driver setup is complete");
    EXPECT_EQ(FindControl<QLabel>(&signIn, CLumioUILoginDlg::kCaptionText)->text(), kCaption);
    EXPECT_EQ(signIn.windowTitle(), kCaption);
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// Names come from outside the program and may hold markup. The label is set to plain text and
// shows them as they are, while the tooltip is rich text, so there the same name must be escaped
// or Qt would render the tags and try to load the image.
TEST(RecipientRow, NamesFromTheServiceAreShownLiterally) {
    QWidget list;
    const std::string name = "<b>Rideau</b> & <img src=\"x.png\"> Dental";
    CDlgFaxContList row(&list, 0, name, "2", "" + name);
    auto* label = FindControl<QLabel>(&row, CDlgFaxContList::kText);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text().toStdString(), name);
    EXPECT_EQ(label->toolTip(), "<p style='white-space:pre'>&lt;b&gt;Rideau&lt;/b&gt; &amp; &lt;img "
                                "src=&quot;x.png&quot;&gt; Dental</p>");
    CDlgFaxContList typed(&list, 1, "(613)-555-0101", "", "1(613)-555-0101");
    EXPECT_EQ(FindControl<QLabel>(&typed, CDlgFaxContList::kText)->toolTip(),
              "<p style='white-space:pre'>1(613)-555-0101</p>")
        << "the dial code before the number";
    // An organisation: its icon, the members icon and the count are shown.
    EXPECT_EQ(CDlgFaxContList::IconFor(name, "2"), 425);
    // Without a member count the text decides the icon: a masked number gives 165, a name gives
    // 427.
    EXPECT_EQ(CDlgFaxContList::IconFor("(613)-555-0101", ""), 165);
    EXPECT_EQ(CDlgFaxContList::IconFor("Alice Baker", ""), 427);
}

} // namespace
} // namespace orvane
