/*
 * Checks where the country menu gets its rows and what choosing an entry yields. The catalogue
 * loads either the built-in table or the service's list, depending on the allowInternationalFax
 * setting, and falls back to the table when the list is unusable. Menu entries and selections are
 * tied together by flag numbers, which come from the flag map. The fixture tests store settings
 * before they call Load, because Load acts on them; the other test feeds a reply straight to the
 * parser.
 */
#include "cloudclient/countries.h"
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

// The first rows of the built-in table and a flag map, as their resources
// hold them.
const std::string kBuiltInTable = "Canada,Ca,1,(###)-###-####\r\nUSA,Us,1,(###)-###-####\r\n"
                                  "France,Fr,33,##-##-##-##-##\r\n";
// The last entry has no line break after it, unlike the rows of the table above, so the parser has
// to accept both endings.
const std::string kFlagMap = "IDB_PNG_COU_CA, 171\r\nIDB_PNG_COU_US, 172\r\nIDB_PNG_COU_UK, 383\r\n"
                             "IDB_PNG_COU_FR, 245";

// Joins text and command, as in "Canada +1 #171", so that one comparison covers both along with
// the order of the entries.
std::vector<std::string> MenuTexts(const std::vector<CountryMenuItem>& items) {
    std::vector<std::string> texts;
    for (const auto& item : items) {
        texts.push_back(item.text + " #" + std::to_string(item.command));
    }
    return texts;
}

// The settings folder is private to each test, but catalogue_ is reused by repeated Load calls
// within one test, which shows that a reload replaces the earlier rows.
class CountriesTest : public ::testing::Test {
protected:
    // The value is stored as given, since its exact spelling decides the mode: "true" asks the
    // service, while "True" stays with the table.
    void Allow(const std::string& value) { SetSetting(kSettingsSection, "allowInternationalFax", value); }

    test::TempDir config_;
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    ScopedMessageRecorder messages_;
    CountryCatalogue catalogue_;
};

// The table is held by column, so table[column][row] reads one cell. The line break after France
// yields a fourth, empty name but no fourth mask, so the name column can be one longer than the
// others. Only the comma splits a flag map line, which leaves the blank in " 171".
TEST_F(CountriesTest, CsvColumnsKeepTheTrailingEmptyNameAndTheBlankBeforeNumbers) {
    CountryTable table;
    LoadBuiltInTable(kBuiltInTable, table);
    EXPECT_EQ(table[CountryTable::Name], (std::vector<std::string>{"Canada", "USA", "France", ""}));
    EXPECT_EQ(table[CountryTable::Mask].size(), 3u);
    EXPECT_EQ(table[CountryTable::DialCode][2], "33");
    const FlagMap flags = LoadFlagMap(kFlagMap);
    EXPECT_EQ(flags.names.back(), "IDB_PNG_COU_FR");
    EXPECT_EQ(flags.numbers.front(), " 171");
}

TEST_F(CountriesTest, TableModeOffersCanadaAndTheUsa) {
    for (const std::string allowed : {"", "True", "false"}) {
        Allow(allowed);
        // Loads into the same catalogue three times; two entries each time show that rows do not
        // pile up. France is in the table but is not offered in this mode.
        catalogue_.Load({kBuiltInTable, kFlagMap});
        EXPECT_EQ(catalogue_.mode(), CountryMode::Table) << allowed;
        EXPECT_EQ(MenuTexts(catalogue_.BuildMenu()),
                  (std::vector<std::string>{"Canada +1 #171", "USA +1 #172"}));
        // Select takes a flag number, not a menu position, and hands back the mask and dial code
        // of the row it finds.
        const CountrySelection usa = catalogue_.Select(kUsaFlagNumber);
        EXPECT_EQ(usa.flagNumber, 172);
        EXPECT_EQ(usa.mask, "(###)-###-####");
        EXPECT_EQ(usa.dialCode, "1");
    }
    EXPECT_TRUE(messages_.shown.empty());
}

// The real table gives Canada and the USA the same dial code and mask; rows
// that differ show which row each flag picks.
TEST_F(CountriesTest, TableModeFlagsPickTheirOwnRows) {
    Allow("");
    // Here the dial codes 2 and 3 tell the rows apart, so a lookup that always took the first row
    // would fail on the USA.
    catalogue_.Load({"Canada,Ca,2,##-####\r\nUSA,Us,3,###-###\r\nFrance,Fr,33,##-##\r\n", kFlagMap});
    const CountrySelection canada = catalogue_.Select(kFirstFlagNumber);
    EXPECT_EQ(canada.flagNumber, 171);
    EXPECT_EQ(canada.dialCode, "2");
    EXPECT_EQ(canada.mask, "##-####");
    const CountrySelection usa = catalogue_.Select(kUsaFlagNumber);
    EXPECT_EQ(usa.flagNumber, 172);
    EXPECT_EQ(usa.dialCode, "3");
    EXPECT_EQ(usa.mask, "###-###");
    EXPECT_EQ(MenuTexts(catalogue_.BuildMenu()), (std::vector<std::string>{"Canada +2 #171", "USA +3 #172"}));
}

TEST_F(CountriesTest, ServiceModeReadsTheServicesList) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    // Load takes no key as an argument; the request relies on the one stored under USERNAME.
    SetSetting(kSettingsSection, "USERNAME", "demo-key-0002");
    Allow("true");
    catalogue_.Load({kBuiltInTable, kFlagMap});
    ASSERT_EQ(catalogue_.mode(), CountryMode::Service);
    const auto menu = catalogue_.BuildMenu();
    ASSERT_EQ(menu.size(), 12u);
    EXPECT_EQ(menu[0].text, "Canada +1");
    EXPECT_EQ(menu[2].text, "United Kingdom +44");
    // The command is the flag number from the map, 383 for the United Kingdom, and Select is given
    // the same number below.
    EXPECT_EQ(menu[2].command, 383);
    // A country without a flag of its own gets Canada's.
    EXPECT_EQ(menu[3].text, "Ireland +353");
    EXPECT_EQ(menu[3].imageNumber, kFirstFlagNumber);
    EXPECT_EQ(MenuTexts(catalogue_.BuildMenu()), MenuTexts(menu)) << "the menu is the same every time";

    const CountrySelection uk = catalogue_.Select(383);
    // The menu shows "+44", but the selection carries the bare digits.
    EXPECT_EQ(uk.dialCode, "44");
    EXPECT_EQ(uk.mask, "####-######");
    // Canada and every flagless country share 171: the first of them is chosen.
    EXPECT_EQ(catalogue_.Select(kFirstFlagNumber).mask, "(###)-###-####");
    // No row with the US flag in this map: the first row.
    EXPECT_EQ(catalogue_.Select(kUsaFlagNumber).dialCode, "1");
    EXPECT_TRUE(messages_.shown.empty());
}

// One service reply with the mode it has to lead to and the message it may cause.
struct FallbackCase {
    std::string body;
    CountryMode mode;
    std::string shown; // "" when nothing is shown
};

// Falling back and telling the user are separate matters: an error reply shows its message, while
// an empty or uneven list falls back silently.
TEST_F(CountriesTest, UnusableServiceListsFallBackToTheTable) {
    SetSetting(kSettingsSection, "USERNAME", "k");
    Allow("true");
    // In the third body two rows give two names but only one mask, so the columns cannot be
    // matched up and the whole list is dropped. The fourth body lacks its closing brackets, yet
    // its one row is complete and is enough for service mode.
    const FallbackCase cases[] = {
        {R"({"name":"JsonWebTokenError","message":"JsonWebTokenError"})", CountryMode::Table,
         "Invalid key. Please check your key and try again"},
        {R"({"count":0,"rows":[]})", CountryMode::Table, ""},
        // A row without its mask leaves the columns of unequal length.
        {R"({"rows":[{"country":"Canada","countryCode":"CA","phoneCode":"+1"},{"country":"Peru","countryCode":"PE","phoneCode":"+51","mask":"XXX"}]})",
         CountryMode::Table, ""},
        // A list cut after its first row still has that row.
        {R"({"rows":[{"country":"Canada","countryCode":"CA","phoneCode":"+1","mask":"(XXX)-XXX-XXXX"})",
         CountryMode::Service, ""},
    };
    for (const auto& c : cases) {
        TlsCaptureServer peer(TlsCaptureServer::OkReply(c.body));
        ScopedApiBase base(peer.baseUrl());
        messages_.shown.clear();
        // The last case has to reach service mode after three fallbacks, so an earlier failure
        // must not stick to the catalogue.
        catalogue_.Load({kBuiltInTable, kFlagMap});
        EXPECT_EQ(catalogue_.mode(), c.mode) << c.body;
        // Whichever source was used, the user has to be left with something to choose.
        EXPECT_FALSE(catalogue_.BuildMenu().empty());
        EXPECT_EQ(messages_.shown.size(), c.shown.empty() ? 0u : 1u) << c.body;
        // EXPECT_EQ does not end the test on failure, so the list is checked again before its
        // first element is read.
        if (!c.shown.empty() && !messages_.shown.empty()) {
            EXPECT_EQ(messages_.shown[0].caption, "Orvane - Lumio");
            EXPECT_EQ(messages_.shown[0].text, c.shown);
        }
    }
}

// A failed connection shows the bare library text here, without the "Upload Failed : " that the
// account fetch puts in front, and the built-in table still serves the menu.
TEST_F(CountriesTest, UnreachableServiceShowsTheLibraryTextAndUsesTheTable) {
    SetSetting(kSettingsSection, "USERNAME", "k");
    Allow("true");
    ScopedApiBase base("https://127.0.0.1:1");
    catalogue_.Load({kBuiltInTable, kFlagMap});
    EXPECT_EQ(catalogue_.mode(), CountryMode::Table);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].caption, "Orvane - Lumio");
    EXPECT_EQ(messages_.shown[0].text, "Couldn't connect to server");
}

// Follows one row through the clean-up: the colon leaves the name while the accent and apostrophe
// stay, "+225" becomes "225", and "XX-XX-X" becomes "##-##-#".
TEST(CountryReply, FieldValuesLoseMarkupAndMasksTurnToHashes) {
    CountryTable table;
    ASSERT_TRUE(FillFromCountriesReply(
        R"({"rows":[{"country":"Côte: d'Ivoire","countryCode":"CI","phoneCode":"+225","mask":"XX-XX-X"}]})",
        table));
    EXPECT_EQ(table[CountryTable::Name][0], "Côte d'Ivoire");
    EXPECT_EQ(table[CountryTable::DialCode][0], "225");
    EXPECT_EQ(table[CountryTable::Mask][0], "##-##-#");
    // The table still holds the row from above, so the result has to depend on the reply and not
    // on what the table already contains. A row without a known field counts as no row.
    EXPECT_FALSE(FillFromCountriesReply("", table));
    EXPECT_FALSE(FillFromCountriesReply(R"("rows":[{"x":1}])", table));
}

} // namespace
} // namespace orvane
