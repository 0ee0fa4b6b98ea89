/*
 * Checks how sign-in turns an account reply into stored settings, an outcome and a message box.
 * The client talks to the demo service, to a peer that sends one canned reply, or to a port where
 * the connection fails. Each fixture test gets its own settings folder and records the messages,
 * so the assertions read back what was stored and shown. The last test covers two parsing helpers
 * that need neither settings nor a server.
 */
#include "cloudclient/account.h"
#include "cloudclient/settings_store.h"
#include "platform/message_service.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_capture_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::FaxServiceProcess;
using test::ScopedApiBase;
using test::TlsCaptureServer;

std::string Setting(const std::string& name) {
    return GetSetting(kSettingsSection, name);
}

// configHome_ takes its path from config_, so config_ has to be declared first; in destruction the
// order is reversed and the folder object outlives the environment setting.
class AccountTest : public ::testing::Test {
protected:
    test::TempDir config_;
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    ScopedMessageRecorder messages_;
};

TEST_F(AccountTest, GoodKeyStoresTheFlattenedAccountAndTheKey) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    EXPECT_EQ(SignIn("demo-key-0001", false), SignInOutcome::SignedIn);
    EXPECT_EQ(Setting("USERNAME"), "demo-key-0001");
    EXPECT_EQ(Setting("PASSWORD"), "demo-key-0001");
    EXPECT_EQ(Setting("userId"), "u-1001");
    EXPECT_EQ(Setting("accountId"), "a-2001");
    // Filled from the reply's faxDefaultCoverPage, as the last canned reply in ReplyScanOutcomes
    // shows.
    EXPECT_EQ(Setting("COVERPAGEID"), "cp-102");
    EXPECT_EQ(Setting("allowInternationalFax"), "false");
    // Flattening: the nested object's first pair lands under the object's name,
    // and a value with colons is cut at the first one.
    EXPECT_EQ(Setting("account"), "uuid");
    EXPECT_EQ(Setting("createdAt"), "2020-01-01T10");
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].caption, "Orvane");
    EXPECT_EQ(messages_.shown[0].text, "Success! Your driver setup is complete");
    EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Information);
}

TEST_F(AccountTest, WrongKeyAfterAGoodOneKeepsTheKeyButEmptiesTheIdentifiers) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    // Signs in silently, so the single message counted below can come only from the second,
    // failing attempt.
    ASSERT_EQ(SignIn("demo-key-0001", true), SignInOutcome::SignedIn);
    EXPECT_EQ(SignIn("not-a-key", false), SignInOutcome::Failed);
    // The refused key does not replace the stored one, while the identifiers of the earlier
    // account are wiped. A stored key is therefore no proof of a valid account.
    EXPECT_EQ(Setting("USERNAME"), "demo-key-0001");
    EXPECT_EQ(Setting("userId"), "");
    EXPECT_EQ(Setting("accountId"), "");
    EXPECT_EQ(Setting("COVERPAGEID"), "");
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Invalid key. Please check your key and try again");
    EXPECT_EQ(messages_.shown[0].icon, MessageIcon::Error);
}

TEST_F(AccountTest, UnreachableServiceAndEmptyKey) {
    {
        ScopedApiBase base("https://127.0.0.1:1");
        // Seeded so that the empty value afterwards proves the failed fetch cleared it, rather
        // than that it was never set.
        SetSetting(kSettingsSection, "userId", "stale");
        EXPECT_EQ(FetchAccount("demo-key-0001", false), -1);
        EXPECT_EQ(Setting("userId"), "");
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown[0].text, "Upload Failed : Couldn't connect to server");
    }
    // The recorder keeps adding to one list; clearing it lets the next size check count a single
    // call.
    messages_.shown.clear();
    EXPECT_EQ(SignIn("", false), SignInOutcome::EmptyKey);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].caption, "LumioUI");
    EXPECT_EQ(messages_.shown[0].text, "Enter Username");
    messages_.shown.clear();
    // Silent: nothing is shown whatever happens.
    ScopedApiBase base("https://127.0.0.1:1");
    // An empty key has its own outcome, distinct from the failure of a key that gets as far as the
    // connection.
    EXPECT_EQ(SignIn("", true), SignInOutcome::EmptyKey);
    EXPECT_EQ(SignIn("demo-key-0001", true), SignInOutcome::Failed);
    EXPECT_TRUE(messages_.shown.empty());
}

// One canned reply and what FetchAccount has to make of it: result is 0 for an accepted account
// and -1 for a refused one.
struct ReplyCase {
    std::string reply;
    int result;
    std::string shown;       // "" when nothing is shown
    std::string coverPageId; // stored afterwards
};

// A reply is an error when a "message" follows "error", even inside another object, as the "Card:
// declined" case shows. The shown text loses its colon, so "Account: suspended" becomes "Account
// suspended". A default cover page of null is stored as the word "null", while a reply without one
// leaves the setting empty.
TEST_F(AccountTest, ReplyScanOutcomes) {
    const ReplyCase cases[] = {
        {R"({"error":{"code":403,"message":"Account: suspended"}})", -1, "Account suspended", ""},
        {R"({"name":"JsonWebTokenError","message":"JsonWebTokenError"})", -1,
         "Invalid key. Please check your key and try again", ""},
        // "error" and its quote without a message afterwards: an account like any other.
        {R"({"userId":"u-9","accountId":"a-9","error":"none"})", 0, "Success! Your driver setup is complete",
         ""},
        {R"({"userId":"u-9","error":"x","detail":{"message":"Card: declined"}})", -1, "Card declined", ""},
        {R"({"userId":"u-9","accountId":"a-9","account":{"faxDefaultCoverPage":null,"x":1}})", 0,
         "Success! Your driver setup is complete", "null"},
    };
    for (const auto& c : cases) {
        TlsCaptureServer peer(TlsCaptureServer::OkReply(c.reply));
        ScopedApiBase base(peer.baseUrl());
        messages_.shown.clear();
        // Reset for each case: no expected value is "old", so even an accepted reply without a
        // cover page has to overwrite it.
        SetSetting(kSettingsSection, "COVERPAGEID", "old");
        EXPECT_EQ(FetchAccount("k", false), c.result) << c.reply;
        ASSERT_EQ(messages_.shown.size(), 1u) << c.reply;
        EXPECT_EQ(messages_.shown[0].text, c.shown) << c.reply;
        EXPECT_EQ(Setting("COVERPAGEID"), c.coverPageId) << c.reply;
    }
}

// The switch is matched with its letter case and may stand anywhere. The key then runs to the end
// of the text, later switches included, and an empty key differs from a missing switch, which
// gives nullopt.
TEST(SilentSignIn, KeyIsEverythingAfterTheSwitch) {
    EXPECT_EQ(SilentSignInKey("/KEY=abc"), "abc");
    EXPECT_EQ(SilentSignInKey("-x /KEY=abc -y"), "abc -y");
    EXPECT_EQ(SilentSignInKey("/KEY="), "");
    EXPECT_EQ(SilentSignInKey("/key=abc"), std::nullopt);
    // A faxDefaultCoverPage that stands before the account object does not count as the account's
    // default.
    EXPECT_EQ(AccountDefaultCoverPage(R"({"faxDefaultCoverPage":"x","account":{"a":1}})"), std::nullopt);
}

} // namespace
} // namespace orvane
