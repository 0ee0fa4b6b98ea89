/*
 * Follows contact data from the service's JSON reply to the fax form: the reply is scanned into
 * comma-separated record lines, each record is parsed into a row, and marked rows are collected
 * into a selection that is merged into the recipient lists. Most tests feed these steps with fixed
 * texts, including damaged and random ones, and paging and query encoding are checked on their
 * own. The last tests fetch from a fax service process started for each test, with its own
 * configuration directory and request log. There the key must be stored before a fetch, because
 * each request uses the key stored at that moment.
 */
#include "cloudclient/api_request.h"
#include "cloudclient/contacts.h"
#include "cloudclient/fax_submission.h"
#include "cloudclient/settings_store.h"
#include "platform/message_service.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace orvane {
namespace {

// Ends in a slash, so file names are appended directly.
const std::string kDataDir = std::string(orvane::test::kTestDataDir) + "/contacts/";

// contacts_100.json is the service's reply for demo-key-0003 (ascending, 100
// contacts); contacts_100.records was worked out from its JSON objects, one
// record per line, independently of the text scan.
std::vector<std::string> ExpectedRecords() {
    std::vector<std::string> records;
    std::istringstream lines(test::ReadFileBytes(kDataDir + "contacts_100.records"));
    // std::getline removes the line end, and a final line end adds no empty record, so the lines
    // compare directly with scanned records.
    for (std::string line; std::getline(lines, line);) {
        records.push_back(line);
    }
    return records;
}

TEST(ContactsScan, ServiceReplyGivesEveryRecordInOrder) {
    const auto records = ScanContactsReply(test::ReadFileBytes(kDataDir + "contacts_100.json"));
    const auto expected = ExpectedRecords();
    // Must hold before the loop, which indexes both lists by the same number.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i], expected[i]) << "record " << i;
    }
}

// A record reads: 1 for a top-level contact or 0 for a member, organisation flag, name, member
// count, fax number, identifier. Members leave the count empty.
TEST(ContactsScan, LongFaxNumbersLastNamesAndOrganisationFlags) {
    // The last name goes in as raw JSON, quotes included, so that a case can pass null. Any
    // members text also turns the organisation flag on.
    auto contact = [](const std::string& lastName, const std::string& fax, const std::string& members) {
        return "{\"uuid\":\"c-1\",\"name\":\"Ann\",\"lastName\":" + lastName + ",\"faxNumber\":\"" + fax +
               "\",\"isOrganization\":" + (members.empty() ? "false" : "true") + ",\"contacts\":[" + members +
               "]}";
    };
    const std::string member =
        R"({"uuid":"m-1","name":"Bo","lastName":"Li","faxNumber":"5550101","isOrganization":false})";
    struct Case {
        std::string contact;
        std::vector<std::string> records;
    };
    // The fax number limit lies between 15 and 16 characters. A last name of null, of the text
    // "null" in any mix of case, or of nothing adds neither a word nor a trailing space to "Ann".
    const Case cases[] = {
        {contact("\"Lee\"", "123456789012345", ""), {"1,0,Ann Lee,0,123456789012345,c-1"}},
        {contact("\"Lee\"", "1234567890123456", member), {}}, // 16 characters: left out with its members
        {contact("null", "1", ""), {"1,0,Ann,0,1,c-1"}},
        {contact("\"NuLL\"", "1", ""), {"1,0,Ann,0,1,c-1"}},
        {contact("\"\"", "", member), {"1,1,Ann,1,,c-1", "0,0,Bo,,5550101,m-1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanContactsReply("{\"count\":1,\"contacts\":[" + c.contact + "]}"), c.records)
            << c.contact;
    }
}

// Brackets and braces in names are text: they neither end a contact nor
// start or end a member.
TEST(ContactsScan, BracketsAndBracesInNamesAreText) {
    // The names hold unbalanced brackets, such as "Bo {Night} ]" and "}{", so a scan that counted
    // brackets inside quotes would lose a member or end the contact early. The count of 2 in the
    // first record shows both were found.
    const std::string reply =
        R"({"count":1,"contacts":[{"uuid":"c-1","name":"Legal [Fax]","lastName":"{Team}","faxNumber":"5550100",)"
        R"("isOrganization":true,"contacts":[)"
        R"({"uuid":"m-1","name":"Bo {Night} ]","lastName":null,"faxNumber":"5550101","isOrganization":false},)"
        R"({"uuid":"m-2","name":"}{","lastName":null,"faxNumber":"5550102","isOrganization":false}]}]})";
    EXPECT_EQ(ScanContactsReply(reply),
              (std::vector<std::string>{"1,1,Legal [Fax] {Team},2,5550100,c-1",
                                        "0,0,Bo {Night} ],,5550101,m-1", "0,0,}{,,5550102,m-2"}));
}

TEST(ContactsScan, BadRepliesGiveWhatCanBeRead) {
    const std::string member = R"({"uuid":"m-1","name":"Bo","faxNumber":"5550101","isOrganization":false})";
    struct Case {
        const char* what;
        std::string reply;
        std::vector<std::string> records;
    };
    // The scan reads text and does not require valid JSON. A contact begins at its uuid marker,
    // even under "rows" or when the reply is cut right after it, and fields it can't read stay
    // empty. "c-1" followed by a brace instead of the next field gives an empty identifier, and a
    // member without its closing brace is left out and not counted.
    const Case cases[] = {
        {"empty", "", {}},
        {"no contacts array", R"({"count":0})", {}},
        {"contacts under another name",
         R"({"count":1,"rows":[{"uuid":"c-1","name":"Ann","lastName":null,"faxNumber":"1","isOrganization":false}]})",
         {"1,0,Ann,0,1,c-1"}},
        {"brackets never closed",
         R"({"count":1,"contacts":[{"uuid":"c-1","name":"Ann","lastName":"Lee","faxNumber":"1","isOrganization":true,"contacts":[)" +
             member,
         {"1,1,Ann Lee,1,1,c-1", "0,0,Bo,,5550101,m-1"}},
        {"member never closed",
         R"({"count":1,"contacts":[{"uuid":"c-1","name":"Ann","faxNumber":"1","contacts":[{"uuid":"m-1","name":"Bo"]}]})",
         {"1,0,Ann,0,1,c-1"}},
        {"fields missing", R"({"count":1,"contacts":[{"uuid":"c-1","contacts":[]}]})", {"1,0,,0,,c-1"}},
        {"value never ended", R"({"count":1,"contacts":[{"uuid":"c-1"}]})", {"1,0,,0,,"}},
        {"cut inside a name", R"({"count":3,"contacts":[{"uuid":"c-1","na)", {"1,0,,0,,c-1"}},
        {"cut after the marker", R"({"count":3,"contacts":[{"uuid":)", {"1,0,,0,,"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanContactsReply(c.reply), c.records) << c.what;
    }
}

// 600000 bytes built from the pieces the scan looks for, in random order.
std::string MarkerJunk(unsigned seed) {
    const char* pieces[] = {
        "\"uuid\":\"", "\"name\":\"", "\"lastName\":",  "\"faxNumber\":\"",        "\",\"", "{", "}",
        "]",           "[",           "\"contacts\":[", "\"isOrganization\":true", ",",     "x", "\xff",
        "\0"};
    // The seed is fixed, so a failure comes back on the next run with the same library.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string junk;
    while (junk.size() < 600000) {
        const char* piece = pieces[pick(random)];
        // The last piece is a single zero byte, which as a C string has length 0. It is appended
        // with length 1; otherwise it would add nothing and no zero bytes would reach the scan.
        junk.append(piece, *piece ? std::char_traits<char>::length(piece) : 1);
    }
    // The last piece may run past the limit; this cuts it, possibly in the middle of a marker.
    junk.resize(600000);
    return junk;
}

// What the records contain is not checked, since no right answer exists for junk. The scan must
// finish, each record must begin with a valid level flag, and the parser must accept it.
TEST(ContactsScan, SixHundredThousandBytesOfJunk) {
    std::mt19937 random(7);
    std::string bytes(600000, '\0');
    for (char& c : bytes) {
        // The generator gives 32 bits; the cast keeps the lowest eight, so any byte value can
        // occur, zero included.
        c = static_cast<char>(random());
    }
    // The run of opening braces is the deepest nesting this size allows, which would expose
    // recursion or repeated rescanning.
    for (const std::string& junk : {bytes, MarkerJunk(1), MarkerJunk(2), std::string(600000, '{')}) {
        const auto records = ScanContactsReply(junk);
        for (const auto& record : records) {
            ASSERT_TRUE(record.starts_with("1,") || record.starts_with("0,")) << record.substr(0, 40);
            // The result is dropped on purpose: the call only has to return.
            ParseContactRecord(record);
        }
    }
}

TEST(ContactRecords, RowsReadTheirFields) {
    struct Case {
        std::string record;
        bool member, organisation;
        const char *name, *memberCount, *faxNumber, *uuid;
    };
    // The count is shown for organisations only: Alice's "0" becomes empty, while the organisation
    // "Smith, Jones" keeps its "0". A record that ends early leaves the remaining fields empty,
    // and an empty record is not a member, because that takes a leading 0.
    const Case cases[] = {
        {"1,0,Alice Baker,0,6135550101,c-1001", false, false, "Alice Baker", "", "6135550101", "c-1001"},
        {"1,1,Rideau Dental Clinic,2,6135550140,c-1002", false, true, "Rideau Dental Clinic", "2",
         "6135550140", "c-1002"},
        {"0,0,Tom,,,m-1202", true, false, "Tom", "", "", "m-1202"},
        {"1,0,Hugo Ortiz,0,,c-1007", false, false, "Hugo Ortiz", "", "", "c-1007"},
        {"0,0,X,,5,m-5", true, false, "X", "", "5", "m-5"},
        // Commas and backslashes inside a field are escaped and read back.
        {"1,1,Smith\\, Jones,0,6135550101,c-9", false, true, "Smith, Jones", "0", "6135550101", "c-9"},
        {"0,0,a\\\\b\\,,,5,m-6", true, false, "a\\b,", "", "5", "m-6"},
        {"1,1", false, true, "", "", "", ""},
        {"", false, false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        const ContactRow row = ParseContactRecord(c.record);
        EXPECT_EQ(row.member, c.member) << c.record;
        EXPECT_EQ(row.organisation, c.organisation) << c.record;
        EXPECT_EQ(row.name, c.name) << c.record;
        EXPECT_EQ(row.memberCount, c.memberCount) << c.record;
        EXPECT_EQ(row.faxNumber, c.faxNumber) << c.record;
        EXPECT_EQ(row.uuid, c.uuid) << c.record;
    }
    // The number is looked for as text inside each entry, so 6135550101 is found in
    // "16135550140,16135550101" despite the leading 1 and the other number. With no entries
    // nothing is found, not even the empty number.
    EXPECT_TRUE(IsAlreadyChosen("6135550101", {"19995550000", "16135550140,16135550101"}));
    EXPECT_FALSE(IsAlreadyChosen("6135550102", {"16135550101"}));
    EXPECT_TRUE(IsAlreadyChosen("", {"16135550101"})) << "an empty number is in everything";
    EXPECT_FALSE(IsAlreadyChosen("", {}));
}

// Names are any text: every field of a record comes back as it went in.
TEST(ContactRecords, EveryFieldReadsBackWhateverTheNameHolds) {
    // The name ending in a backslash is the hardest: unless that backslash is escaped, it would
    // join with the separator after it and swallow the next field.
    const std::string names[] = {
        "Acme, Inc.",
        "Smith, John",
        "Bob \"The Fax\" Smith",
        "Zo\xc3\xab \xc3\x98lund, \xe6\x9d\xb1\xe4\xba\xac",
        "back\\slash\\",
        ",,,",
        "",
    };
    for (const auto& name : names) {
        const ContactRow top =
            ParseContactRecord(TopLevelContactRecord(true, name, 12, "5559876543", "c-acme"));
        EXPECT_FALSE(top.member);
        EXPECT_TRUE(top.organisation);
        EXPECT_EQ(top.name, name);
        EXPECT_EQ(top.memberCount, "12") << name;
        EXPECT_EQ(top.faxNumber, "5559876543") << name;
        EXPECT_EQ(top.uuid, "c-acme") << name;
        // The identifier "m,1" shows that escaping covers the other fields too, not just names.
        const ContactRow member = ParseContactRecord(MemberContactRecord(false, name, "", "m,1"));
        EXPECT_TRUE(member.member);
        EXPECT_EQ(member.name, name);
        EXPECT_EQ(member.faxNumber, "") << name;
        EXPECT_EQ(member.uuid, "m,1") << name;
    }
}

// From the service's reply to the form's fields: a contact named with a
// comma is listed whole, and its own number and identifier travel.
TEST(ContactsSelection, ANameWithACommaKeepsItsNumberAndIdentifier) {
    const std::string reply =
        R"({"count":3,"contacts":[)"
        R"({"uuid":"c-acme","name":"Acme, Inc.","lastName":null,"faxNumber":"5559876543","isOrganization":false,"contacts":[]},)"
        R"({"uuid":"c-bob","name":"Bob \"The Fax\"","lastName":"Smith, Jr.","faxNumber":"5550001111","isOrganization":false,"contacts":[]},)"
        R"({"uuid":"c-zoe","name":"Zo\u00eb \u00d8lund","lastName":"\ud83d\udce0","faxNumber":"5550002222","isOrganization":false,"contacts":[]}]})";
    const std::vector<std::string> records = ScanContactsReply(reply);
    ASSERT_EQ(records.size(), 3u);
    std::vector<PageRow> rows;
    for (const auto& record : records) {
        // true marks the row as chosen.
        rows.push_back({ParseContactRecord(record), true});
    }
    EXPECT_EQ(rows[0].contact.name, "Acme, Inc.");
    EXPECT_EQ(rows[0].contact.faxNumber, "5559876543");
    EXPECT_EQ(rows[1].contact.name, "Bob \"The Fax\" Smith, Jr.");
    EXPECT_EQ(rows[2].contact.name, "Zo\xc3\xab \xc3\x98lund \xf0\x9f\x93\xa0");

    ContactSelection chosen;
    // The 3 is the index just past the page's last record, from which members beyond the page
    // would be read. Here the page holds all the records.
    CollectSelection(rows, records, 3, chosen);
    RecipientLists lists;
    MergeContactSelection(lists, chosen);
    EXPECT_EQ(lists.m_recipientTexts, (std::vector<std::string>{"Acme, Inc.", "Bob \"The Fax\" Smith, Jr.",
                                                                "Zo\xc3\xab \xc3\x98lund \xf0\x9f\x93\xa0"}));
    // Ten-digit numbers gain a leading 1 on their way into the lists.
    EXPECT_EQ(lists.m_recipientNumbers,
              (std::vector<std::string>{"15559876543", "15550001111", "15550002222"}));
    EXPECT_EQ(JoinContactIds(lists), "c-acme,c-bob,c-zoe");
    EXPECT_EQ(NormaliseTypedNumbers(lists), "");
}

// What the user sees of the paging at one moment: the text and whether each button works.
struct PagingStep {
    std::string text;
    bool back, on;
};

PagingStep Observe(const ContactPaging& paging) {
    return {paging.PageText(), paging.CanGoBack(), paging.CanGoOn()};
}

// Needed to compare whole vectors of steps in EXPECT_EQ, and to notice a press that changed
// nothing.
bool operator==(const PagingStep& a, const PagingStep& b) {
    return a.text == b.text && a.back == b.back && a.on == b.on;
}

// Lets GoogleTest print a step readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const PagingStep& step) {
    return out << '"' << step.text << "\" back=" << step.back << " on=" << step.on;
}

TEST(ContactPaging, PageTextsAndButtonsFromFirstToLastPage) {
    struct Case {
        int records;
        std::vector<PagingStep> pages;
    };
    // A new paging shows five records a page, so 12 records take three pages and the last holds
    // only 11 and 12. With no records the text is empty and both buttons are off.
    const Case cases[] = {
        {0, {{"", false, false}}},
        {5, {{"1-5/1", false, false}}},
        {12, {{"1-5/3", false, true}, {"6-10/3", true, true}, {"11-12/3", true, false}}},
    };
    for (const auto& c : cases) {
        ContactPaging paging;
        // The page's bounds depend on the number of records, so this comes before the first look
        // at the text.
        paging.ApplyPageSize(c.records);
        std::vector<PagingStep> forward{Observe(paging)};
        // Five presses exceed the pages of the longest case. A press that changes nothing is not
        // recorded, so the list holds each page once.
        for (int step = 0; step < 5; ++step) {
            paging.NextPage(c.records); // beyond the last page nothing moves
            if (!(Observe(paging) == forward.back())) {
                forward.push_back(Observe(paging));
            }
        }
        EXPECT_EQ(forward, c.pages) << c.records << " records";
        // Starts from the last page, where the forward presses ended.
        std::vector<PagingStep> backward{Observe(paging)};
        for (int step = 0; step < 5; ++step) {
            paging.PreviousPage(c.records);
            if (!(Observe(paging) == backward.back())) {
                backward.push_back(Observe(paging));
            }
        }
        // Going back must show the same texts and buttons as going forward, in reverse order.
        EXPECT_EQ(backward, std::vector<PagingStep>(c.pages.rbegin(), c.pages.rend())) << c.records;
    }
}

TEST(ContactPaging, PageSizeStaysWithinFiveAndAHundredAndRestartsAtTheFirstPage) {
    ContactPaging paging;
    paging.ApplyPageSize(250);
    // The size is already at its minimum of 5, so this press must leave it there.
    paging.PageSizeDown(250);
    EXPECT_EQ(paging.m_pageSize, 5);
    paging.NextPage(250);
    paging.NextPage(250);
    EXPECT_EQ(paging.PageText(), "11-15/50");
    // One press adds one record a page: 250 records at 6 a page need 42 pages, the last one partly
    // filled. The page shown goes from the third back to the first.
    paging.PageSizeUp(250);
    EXPECT_EQ(paging.PageText(), "1-6/42");
    // From 6 it takes 94 presses to reach 100; the other 26 must have no effect.
    for (int i = 0; i < 120; ++i) {
        paging.PageSizeUp(250);
    }
    EXPECT_EQ(paging.m_pageSize, 100);
    EXPECT_EQ(paging.PageText(), "1-100/3");
    paging.NextPage(250);
    paging.NextPage(250);
    EXPECT_EQ(paging.PageText(), "201-250/3");
    // m_first counts from zero and m_end is one past the last record, so 200 and 250 appear as
    // "201-250".
    EXPECT_EQ(paging.m_first, 200);
    EXPECT_EQ(paging.m_end, 250);
}

TEST(ContactsRequest, SearchTextIsPercentEncoded) {
    // Letters, digits and "-._~" stay as they are; other bytes become "%" and two capital hex
    // digits. A space is %20, not "+", and a character outside ASCII is encoded byte by byte, so
    // "ë" gives %C3%AB.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Rideau Dental", "Rideau%20Dental"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&b=c?d/e#f%g+h", "a%26b%3Dc%3Fd%2Fe%23f%25g%2Bh"},
        {"O'Brien, \"Jr\"", "O%27Brien%2C%20%22Jr%22"},
        {"Zoë", "Zo%C3%AB"},
        {std::string("\x01\x7f\xff", 3), "%01%7F%FF"},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(PercentEncodeQueryValue(text), encoded) << text;
    }
    // An empty search leaves the query parameter out altogether.
    EXPECT_EQ(ContactsPathAndQuery(kContactsOrderAscending, ""), "/v1/contacts?order=name%20asc&limit=100");
    EXPECT_EQ(ContactsPathAndQuery(kContactsOrderDescending, "Dr. Chen"),
              "/v1/contacts?order=name%20desc&query=Dr.%20Chen&limit=100");
}

TEST(ContactsSelection, MarkedRowsBecomeEntriesWithTheirMembers) {
    const std::vector<std::string> records = {
        "1,0,Alice Baker,0,6135550101,c-1", "1,1,Clinic,3,6135550140,c-2",
        "0,0,Bob,,6135550111,m-1",          "0,0,Front Desk,,,m-2",
        "0,0,Sofia,,6135550113,m-3",        "1,0,Hugo Ortiz,0,,c-3",
        "1,1,Empty Org,0, 6135550150 ,c-4", "1,1,Lab,1,,c-5",
        "0,0,Ann,,6135550160,m-4",          "1,1,Broken,9,6135550170,c-6",
    };
    // Marks are indexes into the whole record list, not positions on the page. In
    // CollectSelection's calls the end index goes along as well, so that an organisation's members
    // can be followed past the page.
    auto page = [&](int first, int end, std::vector<int> marked) {
        std::vector<PageRow> rows;
        for (int i = first; i < end; ++i) {
            rows.push_back({ParseContactRecord(records[static_cast<std::size_t>(i)]),
                            std::find(marked.begin(), marked.end(), i) != marked.end()});
        }
        return rows;
    };
    ContactSelection chosen;
    // An entry that was there before. The four lists run in parallel, one element per entry, and
    // collecting must append to them without disturbing it.
    chosen.m_numbers = {"18195550177"};
    chosen.m_uuids = {""};
    chosen.m_names = {""};
    chosen.m_memberCounts = {""};
    // The clinic's last two members are on the next page.
    CollectSelection(page(0, 3, {1, 0}), records, 3, chosen);
    // Front Desk is marked here in its own right and becomes a separate entry, although it is also
    // a member of the clinic chosen on the page before.
    CollectSelection(page(3, 10, {3, 5, 6, 7, 9}), records, 10, chosen);

    // The clinic's entry joins its own number with those of Bob and Sofia and skips Front Desk,
    // who has none. Spaces around a number are trimmed. "Broken" claims 9 members but the records
    // end after it, so only its own number is used.
    EXPECT_EQ(chosen.m_numbers,
              (std::vector<std::string>{"18195550177", "16135550101", "16135550140,16135550111,16135550113",
                                        "", "", "16135550150", "16135550160", "16135550170"}));
    // Identifiers keep step with the numbers: Lab has no number, so its entry carries only Ann's
    // m-4. A single contact without a number, such as Hugo Ortiz, still gets an entry with his
    // identifier and an empty number.
    EXPECT_EQ(chosen.m_uuids,
              (std::vector<std::string>{"", "c-1", "c-2,m-1,m-3", "m-2", "c-3", "c-4", "m-4", "c-6"}));
    EXPECT_EQ(chosen.m_names, (std::vector<std::string>{"", "Alice Baker", "Clinic", "Front Desk",
                                                        "Hugo Ortiz", "Empty Org", "Lab", "Broken"}));
    // This is the count stated in the record, not the number of members taken: "3" for the clinic
    // although two were added, "9" for Broken.
    EXPECT_EQ(chosen.m_memberCounts, (std::vector<std::string>{"", "", "3", "", "", "0", "1", "9"}));
}

// Members are built from top to bottom and destroyed in reverse, and later ones use earlier ones:
// the service needs the log path and base_ needs the service's address. Keep this order when
// adding members.
class ContactsServiceTest : public ::testing::Test {
protected:
    // The log holds one JSON object per line. It is read afresh on each call, so the result covers
    // the requests made so far, in order.
    std::vector<std::string> LoggedTargets() const {
        std::vector<std::string> targets;
        std::istringstream lines(test::ReadFileBytes(log_));
        for (std::string line; std::getline(lines, line);) {
            targets.push_back(nlohmann::json::parse(line)["target"]);
        }
        return targets;
    }

    test::TempDir config_;
    // Settings written by a test land in a temporary directory, so tests don't see each other's
    // key.
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    test::TempDir logDir_;
    std::string log_ = logDir_.path() + "/requests.jsonl";
    test::FaxServiceProcess service_{test::FaxServiceOptions{{"--request-log", log_}}};
    // Points the client at the address of the service just started, so the requests reach it.
    test::ScopedApiBase base_{service_.baseUrl()};
    // Collects the messages that would be shown, so that tests can check their text, caption and
    // icon.
    ScopedMessageRecorder messages_;
};

TEST_F(ContactsServiceTest, ListReplyNoMatchAndTheKeyAsStoredNow) {
    SetSetting(kSettingsSection, "USERNAME", "demo-key-0003");
    // Filled beforehand so that a fetch which left the reply untouched would be noticed.
    std::string reply = "stale";
    ASSERT_EQ(FetchContacts(kContactsOrderAscending, "", reply), kRequestOk);
    EXPECT_EQ(reply, test::ReadFileBytes(kDataDir + "contacts_100.json"))
        << "the fixture is the service's reply";
    EXPECT_EQ(ScanContactsReply(reply), ExpectedRecords());

    reply = "stale";
    // Finding no contact is a success, not an error: the result is kRequestOk, the reply is
    // emptied and no message is shown.
    ASSERT_EQ(FetchContacts(kContactsOrderDescending, "no such contact", reply), kRequestOk);
    EXPECT_EQ(reply, "") << "a reply without contacts is kept as no reply";
    EXPECT_TRUE(messages_.shown.empty());

    // The key changes between two fetches in the same process; the next one must already get the
    // other key's contacts.
    SetSetting(kSettingsSection, "USERNAME", "demo-key-0001");
    ASSERT_EQ(FetchContacts(kContactsOrderAscending, "Rideau", reply), kRequestOk);
    EXPECT_EQ(ScanContactsReply(reply),
              (std::vector<std::string>{"1,1,Rideau Dental Clinic,2,6135550140,c-1002",
                                        "0,0,Bob,,6135550111,m-1101", "0,0,Priya,,6135550112,m-1102"}));
    // Exactly three targets, so each fetch sent one request and none was repeated.
    EXPECT_EQ(LoggedTargets(),
              (std::vector<std::string>{"/v1/contacts?order=name%20asc&limit=100",
                                        "/v1/contacts?order=name%20desc&query=no%20such%20contact&limit=100",
                                        "/v1/contacts?order=name%20asc&query=Rideau&limit=100"}));
}

TEST_F(ContactsServiceTest, ErrorReplyAndTransportFailureAreShown) {
    // The service is running but refuses this key, so the first failure is an answer from the
    // service.
    SetSetting(kSettingsSection, "USERNAME", "not-a-key");
    std::string reply = "stale";
    EXPECT_EQ(FetchContacts(kContactsOrderAscending, "", reply), kRequestFailedShown);
    // A failed fetch empties the reply as well, so old contacts can't be taken for new ones.
    EXPECT_EQ(reply, "");
    // Must come after the first fetch: from here on there is nothing to connect to, and the second
    // failure arises in the transport.
    service_.Stop();
    EXPECT_EQ(FetchContacts(kContactsOrderAscending, "", reply), kRequestFailedShown);
    // One message per failed fetch, and the two elements read below must exist.
    ASSERT_EQ(messages_.shown.size(), 2u);
    EXPECT_EQ(messages_.shown[0].text, "Invalid key. Please check your key and try again");
    EXPECT_EQ(messages_.shown[1].text, "Couldn't connect to server");
    for (const auto& message : messages_.shown) {
        EXPECT_EQ(message.caption, "Orvane");
        EXPECT_EQ(message.icon, MessageIcon::Error);
    }
}

} // namespace
} // namespace orvane
