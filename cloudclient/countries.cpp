/*
 * Fills one set of parallel columns from either the service's countries reply or a built-in CSV
 * text, then derives the menu and the lookups from them. CountryCatalogue::Load picks the source,
 * records it in mode_ and has to run before the menu or a lookup can offer countries. Both sources
 * fill a row's first four columns from left to right, so an earlier one is never shorter than a
 * later one, and the lookups rely on that when they index.
 */
#include "countries.h"

#include "api_request.h"
#include "platform/message_service.h"
#include "reply_text.h"
#include "settings_store.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace orvane {

namespace {

constexpr const char* kCountriesPath = "/fax/countries";
constexpr const char* kCountriesCaption = "Orvane - Lumio";
constexpr const char* kRowsKeyMarker = "\"rows\":";
constexpr const char* kRowsArrayMarker = "rows\":[{";
// From the start of `rows":[{` to just past the quote opening the first key.
constexpr int kFirstKeyOffset = 9;
constexpr const char* kFlagNamePrefix = "IDB_PNG_COU_";
constexpr int kUsedFieldsPerRow = 4;
constexpr std::size_t kTableModeItems = 2;

// The closing quote in each key keeps country apart from countryCode. The opening quote is left
// out because the first key of the first row has already lost it.
bool IsUsedCountryField(const std::string& field) {
    for (const char* key : {"country\"", "countryCode\"", "phoneCode\"", "mask\""}) {
        if (TextFind(field, key) >= 0) {
            return true;
        }
    }
    return false;
}

// Reduces a key and value pair to the bare value. X becomes # while the key is still there to
// identify a mask: "mask":"+1 (XXX) XXX-XXXX" gives 1 (###) ###-####.
std::string CountryFieldValue(std::string field) {
    if (TextFind(field, "mask\"") >= 0) {
        for (auto& c : field) {
            if (c == 'X') {
                c = '#';
            }
        }
    }
    // countryCode has to go before country; the other way round "countryCode":"CA" would leave
    // CodeCA instead of CA.
    for (const char* markup : {"countryCode", "country", "phoneCode", "mask", "\"", ":", "{", "}", "+"}) {
        field = RemoveAll(field, markup);
    }
    return field;
}

bool HasEqualUsableColumns(const CountryTable& table) {
    const std::size_t rows = table[CountryTable::Name].size();
    return rows > 0 && table[CountryTable::Code].size() == rows &&
           table[CountryTable::DialCode].size() == rows && table[CountryTable::Mask].size() == rows;
}

// The leading decimal number of a text, blanks skipped; 0 without one.
int LeadingNumber(const std::string& text) {
    return std::atoi(text.c_str());
}

bool SameCodeIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string MenuText(const CountryTable& table, std::size_t row) {
    return table[CountryTable::Name][row] + " +" + table[CountryTable::DialCode][row];
}

} // namespace

void CountryTable::Clear() {
    for (auto& column : columns) {
        column.clear();
    }
}

// A short line lengthens only the first columns and surplus fields are dropped, so the columns can
// differ in length afterwards.
void AppendCsvColumns(const std::string& text, std::vector<std::vector<std::string>*> columns) {
    for (const auto& line : SplitText(text, "\r", 0)) {
        const auto fields = SplitText(line, ",", 0);
        for (std::size_t j = 0; j < fields.size() && j < columns.size(); ++j) {
            columns[j]->push_back(RemoveAll(fields[j], "\n"));
        }
    }
}

void LoadBuiltInTable(const std::string& csv, CountryTable& table) {
    table.Clear();
    AppendCsvColumns(csv, {&table[CountryTable::Name], &table[CountryTable::Code],
                           &table[CountryTable::DialCode], &table[CountryTable::Mask]});
}

FlagMap LoadFlagMap(const std::string& csv) {
    FlagMap map;
    AppendCsvColumns(csv, {&map.names, &map.numbers});
    return map;
}

// Values go into the columns in the order the used keys appear in a row, not by key name, so the
// reply has to give country, countryCode, phoneCode and mask in that order. The old content of the
// table is lost even when the result is false.
bool FillFromCountriesReply(const std::string& reply, CountryTable& table) {
    table.Clear();
    const std::string text = RemoveAll(reply, "]}");
    const int rows = TextFind(text, kRowsArrayMarker);
    if (rows < 0) {
        return false;
    }
    // The first row starts inside its first key, as country":"Canada", and later ones with
    // {"country"; IsUsedCountryField accepts both. The last row keeps its closing brace, which
    // CountryFieldValue strips.
    for (const auto& row : SplitText(TextTail(text, rows + kFirstKeyOffset), "},", 0)) {
        int used = 0;
        for (const auto& field : SplitText(row, ",", 0)) {
            if (!IsUsedCountryField(field)) {
                continue;
            }
            // A row that repeats a key cannot spill into the flag columns.
            if (used < kUsedFieldsPerRow) {
                table.columns[static_cast<std::size_t>(used)].push_back(CountryFieldValue(field));
            }
            ++used;
        }
    }
    // A row with only one to three used fields makes Mask shorter than Name, and no other row can
    // even that out. One such row therefore rejects the whole reply.
    if (!HasEqualUsableColumns(table)) {
        table.Clear();
        return false;
    }
    return true;
}

int FetchCountries(std::string& reply) {
    reply.clear();
    ApiRequest request;
    request.endpoint = ApiEndpoint::Countries;
    request.pathAndQuery = kCountriesPath;
    request.headers = EndpointHeaderLines(ApiEndpoint::Countries, GetSetting(kSettingsSection, "USERNAME"));
    std::string received;
    const int result = PerformApiRequest(request, received);
    if (result != kRequestOk) {
        return result;
    }
    // Only the key is looked for, so an empty list, "rows":[], counts as success without a
    // message. FillFromCountriesReply refuses it later, because it needs a brace after the
    // bracket.
    if (TextFind(received, kRowsKeyMarker) < 0) {
        ShowMessage(kCountriesCaption, ExtractReplyMessage(received), MessageIcon::Error);
        return kRequestFailedShown;
    }
    reply = received;
    return kRequestOk;
}

void CountryCatalogue::Load(const CountryResources& resources) {
    mode_ = CountryMode::Table;
    countriesReply_.clear();
    if (TextEquals(GetSetting(kSettingsSection, "allowInternationalFax"), "true")) {
        FetchCountries(countriesReply_);
        if (!countriesReply_.empty()) {
            flags_ = LoadFlagMap(resources.flagMap);
            // The mode changes only once the table is complete. countriesReply_ keeps a refused
            // reply, so mode_, not the reply, tells which list is in use.
            if (FillFromCountriesReply(countriesReply_, table_)) {
                mode_ = CountryMode::Service;
            }
        }
    }
    // Without a usable list of the service, Canada and the USA of the
    // built-in table are offered.
    if (mode_ == CountryMode::Table) {
        LoadBuiltInTable(resources.builtInTable, table_);
    }
    // The items are dropped here; the call is made for the flag columns, which Select and
    // FlagNumberOfRow read in service mode.
    BuildMenu();
}

std::vector<CountryMenuItem> CountryCatalogue::BuildMenu() {
    std::vector<CountryMenuItem> items;
    if (mode_ == CountryMode::Table) {
        const std::size_t rows = std::min(table_[CountryTable::DialCode].size(), kTableModeItems);
        for (std::size_t row = 0; row < rows; ++row) {
            const int number = kFirstFlagNumber + static_cast<int>(row);
            items.push_back({MenuText(table_, row), number, number});
        }
        return items;
    }
    const std::size_t rows = table_[CountryTable::Name].size();
    table_[CountryTable::FlagNumber].assign(rows, {});
    table_[CountryTable::FlagName].assign(rows, {});
    for (std::size_t row = 0; row < rows; ++row) {
        const std::string flagName = kFlagNamePrefix + table_[CountryTable::Code][row];
        // A country without an entry in the flag map gets the number of the map's first line, or
        // 171 when the map is empty. Several rows can therefore carry the same number.
        std::string numberText =
            flags_.numbers.empty() ? std::to_string(kFirstFlagNumber) : flags_.numbers.front();
        for (std::size_t line = 0; line < flags_.names.size() && line < flags_.numbers.size(); ++line) {
            if (TextEquals(flags_.names[line], flagName)) {
                numberText = flags_.numbers[line];
                break;
            }
        }
        table_[CountryTable::FlagNumber][row] = numberText;
        table_[CountryTable::FlagName][row] = flagName;
        const int number = LeadingNumber(numberText);
        items.push_back({MenuText(table_, row), number, number});
    }
    return items;
}

// A number that no row carries in service mode, or one below 171 in table mode, falls back to row
// 0, while flagNumber keeps the value asked for. In table mode 172 reads row 1, and a number past
// the last row leaves dial code and mask empty.
CountrySelection CountryCatalogue::Select(int flagNumber) const {
    CountrySelection selection;
    selection.flagNumber = flagNumber;
    std::size_t row = 0;
    if (mode_ == CountryMode::Table) {
        const int tableRow = flagNumber - kFirstFlagNumber;
        row = tableRow >= 0 ? static_cast<std::size_t>(tableRow) : 0;
    } else {
        const auto& numbers = table_[CountryTable::FlagNumber];
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (TrimWhiteSpace(numbers[i]) == std::to_string(flagNumber)) {
                row = i;
                break;
            }
        }
    }
    const auto& dialCodes = table_[CountryTable::DialCode];
    const auto& masks = table_[CountryTable::Mask];
    if (row < dialCodes.size() && row < masks.size()) {
        selection.dialCode = dialCodes[row];
        selection.mask = masks[row];
    }
    return selection;
}

// The menu offers the first two rows of the built-in table, or every row of
// the service's list.
std::size_t CountryCatalogue::OfferedRows() const {
    // DialCode is not measured: it is filled before Mask and so is at least as long, which lets
    // SelectByCode index it with these rows.
    const std::size_t rows = std::min(table_[CountryTable::Code].size(), table_[CountryTable::Mask].size());
    return mode_ == CountryMode::Table ? std::min(rows, kTableModeItems) : rows;
}

int CountryCatalogue::FlagNumberOfRow(std::size_t row) const {
    if (mode_ == CountryMode::Table) {
        return kFirstFlagNumber + static_cast<int>(row);
    }
    const auto& numbers = table_[CountryTable::FlagNumber];
    return row < numbers.size() ? LeadingNumber(numbers[row]) : kFirstFlagNumber;
}

std::optional<CountrySelection> CountryCatalogue::SelectByCode(const std::string& code) const {
    for (std::size_t row = 0; row < OfferedRows(); ++row) {
        if (SameCodeIgnoringCase(TrimWhiteSpace(table_[CountryTable::Code][row]), code)) {
            // Taken from the row itself: in the service's list several
            // countries may share a flag picture.
            return CountrySelection{FlagNumberOfRow(row), table_[CountryTable::DialCode][row],
                                    table_[CountryTable::Mask][row]};
        }
    }
    return std::nullopt;
}

std::vector<std::string> CountryCatalogue::OfferedCodes() const {
    std::vector<std::string> codes;
    for (std::size_t row = 0; row < OfferedRows(); ++row) {
        // Trimmed just as SelectByCode trims, so a code from this list finds a row when it is
        // passed back.
        codes.push_back(TrimWhiteSpace(table_[CountryTable::Code][row]));
    }
    return codes;
}

} // namespace orvane
