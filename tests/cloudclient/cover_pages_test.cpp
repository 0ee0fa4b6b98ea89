/*
 * Checks how the cover page list is fetched and scanned, and which entry is preselected. A fetch
 * takes the user, account and default page from the settings and the key as an argument, and it
 * fills parallel lists of ids and names plus the name of the default page. The fixture tests run
 * against the demo service, or against an unreachable address where no request is expected. The
 * other tests call the scanner and the preselection directly with fixed input.
 */
#include "cloudclient/cover_pages.h"
#include "cloudclient/settings_store.h"
#include "platform/message_service.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::FaxServiceProcess;
using test::ScopedApiBase;

class CoverPagesTest : public ::testing::Test {
protected:
    // Writes the settings that a sign-in would leave behind, so these tests can pair any user,
    // account and default page without signing in.
    void SignedInAs(const std::string& userId, const std::string& accountId, const std::string& defaultId) {
        SetSetting(kSettingsSection, "userId", userId);
        SetSetting(kSettingsSection, "accountId", accountId);
        SetSetting(kSettingsSection, "COVERPAGEID", defaultId);
    }

    test::TempDir config_;
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    ScopedMessageRecorder messages_;
};

TEST_F(CoverPagesTest, FetchReadsTheAccountsPagesAndItsDefault) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    SignedInAs("u-1001", "a-2001", "cp-102");
    CoverPageList list;
    ASSERT_EQ(FetchCoverPages("demo-key-0001", list), 0);
    // Only the public pages are asked for.
    EXPECT_EQ(list.ids, (std::vector<std::string>{"cp-101", "cp-102", "cp-103"}));
    EXPECT_EQ(list.names, (std::vector<std::string>{"Standard", "Ortiz Design Letterhead", "Confidential"}));
    // Found by matching the stored COVERPAGEID, cp-102, against the ids and taking the name read
    // for that entry.
    EXPECT_EQ(list.defaultName, "Ortiz Design Letterhead");
    EXPECT_EQ(FindCoverPageId(list, "Confidential"), "cp-103");
    // Names are compared with their letter case, and a miss gives an empty id.
    EXPECT_EQ(FindCoverPageId(list, "confidential"), "");

    // Another key: only the other account's pages; the default name stays.
    SignedInAs("u-1002", "a-2002", "none");
    // Reuses the filled list: ids and names are replaced, but "none" matches no page, so nothing
    // overwrites the earlier default name. Callers who switch accounts with one list keep that old
    // name.
    ASSERT_EQ(FetchCoverPages("demo-key-0002", list), 0);
    EXPECT_EQ(list.ids, (std::vector<std::string>{"cp-201", "cp-202"}));
    EXPECT_EQ(list.names, (std::vector<std::string>{"Legal Notice", "Privileged and Confidential"}));
    EXPECT_EQ(list.defaultName, "Ortiz Design Letterhead");
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(CoverPagesTest, NoAccountIdentifiersMeansNoRequest) {
    ScopedApiBase base("https://127.0.0.1:1"); // a request would show a message
    // Starts with old entries to show that the list is emptied even when the fetch gives up before
    // any request.
    CoverPageList list{{"old"}, {"old"}, ""};
    SignedInAs("", "a-2001", "");
    EXPECT_EQ(FetchCoverPages("k", list), -1);
    SignedInAs("u-1001", "", "");
    EXPECT_EQ(FetchCoverPages("k", list), -1);
    EXPECT_TRUE(list.ids.empty());
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(CoverPagesTest, ErrorRepliesAreShown) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    CoverPageList list;
    // A valid key with an account that is not its own gets a different answer from an unknown key,
    // so the two calls show two different messages. Both stay in the recorder, in order.
    SignedInAs("u-1001", "a-other", "");
    EXPECT_EQ(FetchCoverPages("demo-key-0001", list), -1);
    SignedInAs("u-1001", "a-2001", "");
    EXPECT_EQ(FetchCoverPages("wrong-key", list), -1);
    ASSERT_EQ(messages_.shown.size(), 2u);
    EXPECT_EQ(messages_.shown[0].text, "Account not found");
    EXPECT_EQ(messages_.shown[1].text, "Invalid key. Please check your key and try again");
    EXPECT_EQ(messages_.shown[1].caption, "Orvane");
    EXPECT_TRUE(list.names.empty());
}

TEST(CoverPageScan, EntriesNeedUuidThenNameBeforeFile) {
    CoverPageList list;
    // The scan runs forward and ties a name to the last uuid it has seen. Entry b's own name comes
    // after "file" and is skipped; the next name is read while b is still the current id, so it
    // becomes the default name, without its escaped quotes. Three ids then face two names, so
    // equal positions in the lists need not belong together.
    ScanCoverPageList(R"([{"uuid":"a","name":"Time: 10:30","file":"x"},)"
                      R"({"uuid":"b","file":"y","name":"hidden"},{"name":"No \"id\"","uuid":"c"}])",
                      "b", list);
    EXPECT_EQ(list.ids, (std::vector<std::string>{"a", "b", "c"}));
    // A colon cuts a name; a name after "file" is not read; a name before
    // its entry's uuid still belongs to the previous id.
    EXPECT_EQ(list.names, (std::vector<std::string>{"Time", "No id"}));
    EXPECT_EQ(list.defaultName, "No id");

    CoverPageList wrapped;
    ScanCoverPageList(R"({"rows":[{"uuid":"a","name":"A","file":"x"}]})", "", wrapped);
    EXPECT_TRUE(wrapped.ids.empty()) << "a wrapping object's key hides the first uuid";
}

// expected is an index into the items, or -1 when nothing is preselected.
struct PreselectCase {
    std::string lastUsed, defaultName;
    int expected;
};

// A default name wins over the last used one, which counts only when there is no default.
// "standard" gives 2, not 0, because the search skips the first item and "Standard plus" begins
// with it. A last used name that matches nothing gives -1; the first item is chosen only when both
// names are empty.
TEST(CoverPagePreselection, DefaultThenLastUsedThenFirst) {
    const std::vector<std::string> items = {"Standard", "Letterhead", "Standard plus", "Confidential"};
    const PreselectCase cases[] = {
        {"", "Letterhead", 1},
        {"", "", 0},
        {"Standard", "Letterhead", 1},
        {"Confidential", "", 3},
        // Prefix search from the second item on, letter case ignored.
        {"standard", "", 2},
        {"Nothing like it", "", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreselectCoverPage(items, c.lastUsed, c.defaultName), c.expected)
            << c.lastUsed << " / " << c.defaultName;
    }
    // With both names empty the first item would be chosen, but an empty list has none.
    EXPECT_EQ(PreselectCoverPage({}, "", ""), -1);
}

} // namespace
} // namespace orvane
