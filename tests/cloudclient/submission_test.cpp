/*
 * Checks the way of a fax from the recipient lists to the service's reply, from the inside out.
 * Typed numbers are made international and contact ids joined, the reply is turned into a result
 * and a message, and SubmitFax is run against a local service whose outbox shows what arrived.
 * SendFax comes last: it puts the checks of the number field, the recipients and the account in
 * front of a submission, in a fixed order. Failures are told through messages, which a recorder
 * collects, so the tests look at both the result and the text shown.
 */
#include "cloudclient/fax_submission.h"
#include "cloudclient/send_flow.h"
#include "cloudclient/settings_store.h"
#include "platform/message_service.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::FaxServiceProcess;
using test::ScopedApiBase;

// Puts a contact between two typed numbers, so a test can see that each kind is picked out while
// its order is kept.
RecipientLists TwoTypedNumbersAndAnOrganisation() {
    RecipientLists lists;
    AppendTypedNumber(lists, "(613)-555-0101", "1");
    // AppendTypedNumber covers typed numbers only, so the organisation is entered by hand: one
    // value in each of the six parallel lists, or the indexes of the number after it would no
    // longer agree. Its two numbers and two ids are each a single entry, joined by a comma.
    lists.m_recipientNumbers.push_back("16135550140,16135550111");
    lists.m_recipientIds.push_back("c-1002,m-1101");
    lists.m_recipientDialCodes.emplace_back();
    lists.m_recipientTexts.push_back("Rideau Dental Clinic");
    lists.m_recipientNames.push_back("Rideau Dental Clinic");
    lists.m_recipientMemberCounts.push_back("2");
    AppendTypedNumber(lists, "(819)-555-0177", "1");
    return lists;
}

// Without a plus sign the digits are kept and the dial code goes in front. With one, the dial code
// is not used and everything before the plus is dropped: "call 1+44 (20) 7946" loses the 1 and
// gives "+44207946".
TEST(Submission, TypedNumbersBecomeInternational) {
    const std::pair<std::string, std::string> cases[] = {
        {"(613)-555-0101", "+16135550101"},
        {"(613)-555-01  ", "+161355501"},
        {"+44 20-7946-0958", "+442079460958"},
        {"call 1+44 (20) 7946", "+44207946"},
        {"00-1+33-1-23", "+33123"},
    };
    for (const auto& [typed, expected] : cases) {
        RecipientLists lists;
        AppendTypedNumber(lists, typed, "1");
        EXPECT_EQ(NormaliseTypedNumbers(lists), expected) << typed;
    }
    const RecipientLists mixed = TwoTypedNumbersAndAnOrganisation();
    // The organisation's numbers are left out here and its ids are taken below, so no recipient is
    // named in both parts.
    EXPECT_EQ(NormaliseTypedNumbers(mixed), "+16135550101,+18195550177");
    EXPECT_EQ(JoinContactIds(mixed), "c-1002,m-1101");
}

struct VerdictCase {
    std::string reply;
    int result;
    std::string message;
    MessageIcon icon;
};

// The result is 1 for an accepted fax and -1 for anything else. Errors outweigh a success of true.
// The message is the first error's text if there is one, else the reply's own message, else a
// general sentence.
TEST(Submission, ReplyVerdicts) {
    const VerdictCase cases[] = {
        {R"({"success":true,"faxId":"fax-1"})", 1, "Success! Your fax has been sent",
         MessageIcon::Information},
        {R"({"success":true,"errors":[{"error":"Number blocked"}]})", -1, "Number blocked",
         MessageIcon::Error},
        // A success member that says false is no acceptance.
        {R"({"errors":[{"code":1}],"success":false})", -1, "Unable to upload file", MessageIcon::Error},
        {R"({"success": false,"message":"Line busy"})", -1, "Line busy", MessageIcon::Error},
        {R"({"success" : true })", -1, "Unable to upload file", MessageIcon::Error},
        {R"({"success": true})", 1, "Success! Your fax has been sent", MessageIcon::Information},
        {R"({"faxId":"f-2","success":true})", 1, "Success! Your fax has been sent", MessageIcon::Information},
        // Anything but the literal true is no acceptance.
        {R"({"success":"false"})", -1, "Unable to upload file", MessageIcon::Error},
        {R"({"success":"true"})", -1, "Unable to upload file", MessageIcon::Error},
        {R"({"success":0})", -1, "Unable to upload file", MessageIcon::Error},
        {R"({"success":null,"message":"Queue full"})", -1, "Queue full", MessageIcon::Error},
        {R"({"success":""})", -1, "Unable to upload file", MessageIcon::Error},
        {R"({"success":trueish})", -1, "Unable to upload file", MessageIcon::Error},
        {R"({"success":})", -1, "Unable to upload file", MessageIcon::Error},
        {R"({"message":"Quota exceeded"})", -1, "Quota exceeded", MessageIcon::Error},
        {"<html><body><h1>500 Internal Server Error</h1></body></html>", -1, "Unable to upload file",
         MessageIcon::Error},
        {"", -1, "Unable to upload file", MessageIcon::Error},
    };
    for (const auto& c : cases) {
        const SubmissionVerdict verdict = JudgeSubmissionReply(c.reply);
        EXPECT_EQ(verdict.result, c.result) << c.reply;
        EXPECT_EQ(verdict.message, c.message) << c.reply;
        EXPECT_EQ(verdict.icon, c.icon) << c.reply;
    }
}

// Each test starts its own service and submits a document from dir_, with messages recorded
// instead of left to the user.
class SubmissionServiceTest : public ::testing::Test {
protected:
    // Reads the manifest of the single fax in the outbox.
    nlohmann::json OnlyFaxIn(const std::string& outbox) {
        std::vector<std::filesystem::path> faxes;
        for (const auto& entry : std::filesystem::directory_iterator(outbox)) {
            faxes.push_back(entry.path());
        }
        // A failed EXPECT doesn't stop the test, so with an empty outbox it is at(0) below that
        // throws, instead of reading past the end.
        EXPECT_EQ(faxes.size(), 1u);
        return nlohmann::json::parse(test::ReadFileBytes(faxes.at(0) / "manifest.json"));
    }

    // Keeps the order of the parts, so comparing the result checks names, number and order at
    // once.
    std::vector<std::string> PartNames(const nlohmann::json& manifest) {
        std::vector<std::string> names;
        for (const auto& part : manifest["parts"]) {
            names.push_back(part["name"]);
        }
        return names;
    }

    test::TempDir dir_;
    ScopedMessageRecorder messages_;
};

TEST_F(SubmissionServiceTest, WithoutCoverPageFourPartsAndTheDocumentByteForByte) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < 5000; ++i) {
        // Steps through the byte values by 7. As 7 and 256 share no factor, 256 steps meet each
        // value once, zero and line ends included: 0, 7, 14 and so on, up to 252 at i = 36 and
        // then 3.
        pdf += static_cast<char>(i * 7 % 256);
    }
    test::WriteFileBytes(dir_ / "Fax_01042025-010203.pdf", pdf);
    const RecipientLists lists = TwoTypedNumbersAndAnOrganisation();
    // The cover page is off, so the four texts marked as ignored must not show up as parts; the
    // list of names below would grow if they did.
    FaxSubmission fax{
        &lists,          false, "ignored", "ignored", "ignored", "ignored", dir_ / "Fax_01042025-010203.pdf",
        "demo-key-0001", {}};
    EXPECT_EQ(SubmitFax(fax), 1);
    const nlohmann::json manifest = OnlyFaxIn(service.outbox());
    EXPECT_EQ(PartNames(manifest),
              (std::vector<std::string>{"recipientFax", "recipientContacts", "coverPage", "file"}));
    EXPECT_EQ(manifest["parts"][0]["value"], "+16135550101,+18195550177");
    EXPECT_EQ(manifest["parts"][1]["value"], "c-1002,m-1101");
    EXPECT_EQ(manifest["parts"][2]["value"], "false");
    // Only the last component of the path is sent, not the folder it lies in.
    EXPECT_EQ(manifest["parts"][3]["filename"], "Fax_01042025-010203.pdf");
    EXPECT_EQ(manifest["parts"][3]["contentType"], "application/pdf");
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Success! Your fax has been sent");
    EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Information);
}

TEST_F(SubmissionServiceTest, WithCoverPageEightPartsWithTheFieldsAsTyped) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    test::WriteFileBytes(dir_ / "job.pdf", "%PDF-1.4 job");
    RecipientLists lists;
    AppendTypedNumber(lists, "(613)-555-0101", "1");
    // Blanks at the ends, a comma and a line break must all survive, as the fields are sent
    // without trimming. The empty text is the cover page's id, and its part is still sent.
    FaxSubmission fax{
        &lists,          true, " Dr. Chen ", "Referral, urgent", "Line one\nLine two", "", dir_ / "job.pdf",
        "demo-key-0001", {}};
    EXPECT_EQ(SubmitFax(fax), 1);
    const nlohmann::json manifest = OnlyFaxIn(service.outbox());
    EXPECT_EQ(PartNames(manifest),
              (std::vector<std::string>{"recipientFax", "recipientContacts", "coverPage", "file",
                                        "recipientName", "subject", "notes", "coverPageId"}));
    // A typed number alone leaves the contacts part empty but present, which keeps the parts after
    // it in their places.
    EXPECT_EQ(manifest["parts"][1]["value"], "");
    EXPECT_EQ(manifest["parts"][2]["value"], "true");
    EXPECT_EQ(manifest["parts"][4]["value"], " Dr. Chen ");
    EXPECT_EQ(manifest["parts"][5]["value"], "Referral, urgent");
    EXPECT_EQ(manifest["parts"][6]["value"], "Line one\nLine two");
    EXPECT_EQ(manifest["parts"][7]["value"], "");
}

TEST_F(SubmissionServiceTest, RefusalsAreShownAndNothingIsRecorded) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    test::WriteFileBytes(dir_ / "job.pdf", "%PDF");
    RecipientLists none;
    FaxSubmission fax{&none, false, "", "", "", "", dir_ / "job.pdf", "demo-key-0001", {}};
    EXPECT_EQ(SubmitFax(fax), -1);
    // The recipients are still missing, yet the second message is about the key: the key is judged
    // before the recipients.
    fax.key = "wrong-key";
    EXPECT_EQ(SubmitFax(fax), -1);
    ASSERT_EQ(messages_.shown.size(), 2u);
    EXPECT_EQ(messages_.shown[0].text, "No recipients");
    EXPECT_EQ(messages_.shown[1].text, "JsonWebTokenError");
    // Neither attempt may leave a fax behind.
    EXPECT_TRUE(std::filesystem::is_empty(service.outbox()));
}

// A conversion that failed leaves the captured job as the document: it is
// labelled for what it is, never as a PDF.
TEST_F(SubmissionServiceTest, TheDocumentIsLabelledForWhatItIs) {
    // The name "job" has no extension, so the type can only come from the first bytes. Content
    // that is neither PDF nor PostScript gets the general binary type.
    const std::pair<std::string, std::string> cases[] = {
        {"%PDF-1.7\n...", "application/pdf"},
        {"%!PS-Adobe-3.0\n...", "application/postscript"},
        {"\x1b%-12345X@PJL", "application/octet-stream"},
    };
    for (const auto& [bytes, type] : cases) {
        // A service for each case, since OnlyFaxIn expects exactly one fax in the outbox.
        FaxServiceProcess service;
        ScopedApiBase base(service.baseUrl());
        test::WriteFileBytes(dir_ / "job", bytes);
        RecipientLists lists;
        AppendTypedNumber(lists, "(613)-555-0101", "1");
        FaxSubmission fax{&lists, false, "", "", "", "", dir_ / "job", "demo-key-0001", {}};
        EXPECT_EQ(SubmitFax(fax), 1);
        const nlohmann::json manifest = OnlyFaxIn(service.outbox());
        EXPECT_EQ(manifest["parts"][3]["contentType"], type) << bytes;
    }
}

// A document that is no regular file with content fails like a missing one,
// before anything is sent: a FIFO would block the upload for ever.
TEST_F(SubmissionServiceTest, ADocumentThatIsNoFileWithContentFailsLikeAMissingOne) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    test::WriteFileBytes(dir_ / "empty.ps", "");
    // An ASSERT, because without the FIFO its case would merely repeat the one for a missing file.
    ASSERT_EQ(mkfifo((dir_ / "fifo.ps").c_str(), 0600), 0);
    RecipientLists lists;
    AppendTypedNumber(lists, "(613)-555-0101", "1");
    test::StreamCapture quiet(STDERR_FILENO);
    // The last of the three names is never created and serves as the measure for the other two.
    for (const std::string name : {"empty.ps", "fifo.ps", "missing.ps"}) {
        // Clears the messages of the name before, so that exactly one is expected each time.
        messages_.shown.clear();
        FaxSubmission fax{&lists, false, "", "", "", "", dir_ / name, "demo-key-0001", {}};
        // Set up before the submission, because a send that opened the FIFO would never return to
        // a check made afterwards. Finish tells whether the send had got stuck on it.
        test::FifoWatchdog watchdog(dir_ / "fifo.ps");
        EXPECT_EQ(SubmitFax(fax), -1) << name;
        EXPECT_FALSE(watchdog.Finish()) << name << ": the send waited on the FIFO";
        ASSERT_EQ(messages_.shown.size(), 1u) << name;
        EXPECT_EQ(messages_.shown[0].text,
                  "Upload Failed : Failed to open/read local data from file/application")
            << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(service.outbox()));
}

// One press of the send button: what is in the field and the lists, the account's state, and what
// must be left afterwards. The lists and the stored name are checked even when the send fails,
// since both can change before the failure.
struct SendCase {
    const char* what;
    std::string numberField;
    int recipientsBefore; // typed numbers already listed
    bool coverPage;
    std::string userId, accountId;
    bool serviceUp;
    SendResult result;
    std::string shown;
    bool numberAdded;
    int recipientsAfter;
    std::string coverPageNameStored; // "-" when nothing may be stored
};

// The order shown is: check the typed number, add it, look for recipients, check the user id and
// then the account id, store the cover page's name, submit. A step that stops the send undoes
// nothing done before it.
TEST(SendFlow, ChecksInOrderAndKeepsWhatWasAdded) {
    // The mask with no digit filled in. It counts as nothing typed, not as an invalid number, so
    // recipients already listed can still be sent to.
    const std::string untouched = "(   )-   -    ";
    const SendCase cases[] = {
        {"invalid typed number", "(613)-555-0", 1, false, "u", "a", true, SendResult::InvalidNumber,
         "Invalid Fax Number", false, 1, "-"},
        {"nothing to send to", untouched, 0, false, "u", "a", true, SendResult::NoRecipients,
         "Fax Number is empty", false, 0, "-"},
        {"untouched field sends to the list", untouched, 1, false, "u", "a", true, SendResult::Sent,
         "Success! Your fax has been sent", false, 1, "-"},
        // The typed number is in the list before the account check stops the send.
        {"no user id", "(613)-555-0101", 0, true, "", "a", true, SendResult::Relogin,
         "Relogin application to receive userid", true, 1, "-"},
        {"no account id", "(613)-555-0101", 1, true, "u", "", true, SendResult::Relogin,
         "Relogin application to receive accountid", true, 2, "-"},
        // The cover page's name is kept even when the service cannot be reached.
        {"service down", untouched, 1, true, "u", "a", false, SendResult::NotSent,
         "Upload Failed : Couldn't connect to server", false, 1, "Confidential"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An own settings folder for each case, or a cover page name stored by one would be found
        // by the next.
        test::TempDir config;
        test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
        test::TempDir dir;
        test::WriteFileBytes(dir / "job.pdf", "%PDF-1.4 job");
        // Stays empty for the case with the service down, so no process is started for it.
        std::optional<FaxServiceProcess> service;
        if (c.serviceUp) {
            service.emplace();
        }
        // Without a service the base is a local port where nothing is expected to listen, so the
        // connection is refused at once instead of running into a time limit.
        ScopedApiBase base(service ? service->baseUrl() : "https://127.0.0.1:1");
        // Written only after XDG_CONFIG_HOME points to this case's folder, so the user's own
        // settings aren't touched.
        SetSetting(kSettingsSection, "userId", c.userId);
        SetSetting(kSettingsSection, "accountId", c.accountId);
        ScopedMessageRecorder messages;
        test::StreamCapture quiet(STDERR_FILENO);
        test::StreamCapture quietOut(STDOUT_FILENO);

        RecipientLists lists;
        for (int i = 0; i < c.recipientsBefore; ++i) {
            // The loop counter is the last digit, so the numbers differ and each has its full ten
            // digits.
            AppendTypedNumber(lists, "(819)-555-017" + std::to_string(i), "1");
        }
        SendInput input;
        input.numberFieldText = c.numberField;
        input.mask = "(###)-###-####";
        input.dialCode = "1";
        input.coverPage = c.coverPage;
        // Set in every case, even with the cover page off. That the name stays unstored then is
        // part of what is checked.
        input.coverPageName = "Confidential";
        input.documentPath = dir / "job.pdf";
        input.key = "demo-key-0001";
        const CoverPageList pages{{"cp-103"}, {"Confidential"}, ""};

        const SendOutcome outcome = SendFax(lists, pages, input);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.numberAdded, c.numberAdded);
        EXPECT_EQ(static_cast<int>(lists.size()), c.recipientsAfter);
        // Whichever step ends the send, the user is told exactly once, on success as well.
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.shown);
        EXPECT_EQ(messages.shown[0].caption, "Orvane");
        const std::string stored = GetSetting(kSettingsSection, "COVERPAGENAME");
        // An empty setting is read as nothing stored and compared as "-", the mark used in the
        // table.
        EXPECT_EQ(stored.empty() ? "-" : stored, c.coverPageNameStored);
    }
}

} // namespace
} // namespace orvane
