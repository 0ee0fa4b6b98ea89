#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The countries offered for number entry, as six parallel columns.
struct CountryTable {
    enum Column { Name, Code, DialCode, Mask, FlagNumber, FlagName, ColumnCount };
    std::array<std::vector<std::string>, ColumnCount> columns;

    const std::vector<std::string>& operator[](Column c) const { return columns[c]; }
    std::vector<std::string>& operator[](Column c) { return columns[c]; }
    void Clear();
};

// Flag pictures by name: "IDB_PNG_COU_" + two upper-case letters, and the
// picture's number as text (with the blank the table keeps before it).
struct FlagMap {
    std::vector<std::string> names;
    std::vector<std::string> numbers;
};

// Service mode: the service's list; table mode: Canada and the USA of the
// built-in table.
enum class CountryMode { Table, Service };

struct CountryMenuItem {
    std::string text; // "Canada +1"
    int imageNumber;  // flag picture
    int command;      // menu command, 171..400
};

// The current country of the number field.
struct CountrySelection {
    int flagNumber = 0;
    std::string dialCode;
    std::string mask;
};

inline constexpr int kFirstFlagNumber = 171; // Canada
inline constexpr int kUsaFlagNumber = 172;
inline constexpr int kLastFlagNumber = 400;

// The built-in tables as their resources hold them.
struct CountryResources {
    std::string builtInTable; // name,Code,dial code,mask per CR LF line
    std::string flagMap;      // IDB_PNG_COU_XX, number per CR LF line
};

// Splits CSV text at CR into lines and each line at "," into fields (LF
// dropped), appending field j of every line to columns[j].
void AppendCsvColumns(const std::string& text, std::vector<std::vector<std::string>*> columns);

void LoadBuiltInTable(const std::string& csv, CountryTable& table);
FlagMap LoadFlagMap(const std::string& csv);

// Fills the table from a "/fax/countries" reply; false when the reply gave no
// usable row (no rows, or columns of unequal length).
bool FillFromCountriesReply(const std::string& reply, CountryTable& table);

// The "/fax/countries" request: 0 with the reply stored in `reply`, -1 after
// a message, -2 without a transfer handle.
int FetchCountries(std::string& reply);

class CountryCatalogue {
public:
    // Decides the mode from "allowInternationalFax", fetches the service's
    // list when allowed and fills the table.
    void Load(const CountryResources& resources);

    // The menu of the current mode, in order; fills the flag columns in
    // service mode.
    std::vector<CountryMenuItem> BuildMenu();

    // The country whose flag picture is `flagNumber`.
    CountrySelection Select(int flagNumber) const;

    // The offered country whose two-letter code is `code` (letter case
    // ignored); nullopt when the current mode offers none.
    std::optional<CountrySelection> SelectByCode(const std::string& code) const;

    // The codes of the offered countries, in menu order.
    std::vector<std::string> OfferedCodes() const;

    CountryMode mode() const { return mode_; }
    const CountryTable& table() const { return table_; }
    const std::string& countriesReply() const { return countriesReply_; }

private:
    std::size_t OfferedRows() const;
    int FlagNumberOfRow(std::size_t row) const;

    CountryMode mode_ = CountryMode::Table;
    CountryTable table_;
    FlagMap flags_;
    std::string countriesReply_;
};

} // namespace orvane
