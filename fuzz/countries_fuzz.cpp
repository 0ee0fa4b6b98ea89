// The country lists: the service's "/fax/countries" reply and the built-in
// CSV tables (country table and flag map) that the program's resources hold.
// The first byte picks the reader (and, for the CSV reader, how many columns
// it fills); the rest is the reply or the table.
#include "cloudclient/countries.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using orvane::CountryTable;
using orvane::fuzz::Check;
using orvane::fuzz::ContainsAnyOf;
using orvane::fuzz::CountOf;
using orvane::fuzz::FuzzInput;

enum Reader : unsigned { CountriesReply, CsvColumns, BuiltInTable, FlagMap, ReaderCount };

constexpr unsigned kMostCsvColumns = 8;
constexpr std::size_t kUsedReplyColumns = 4; // name, code, dial code, mask

void CheckCountriesReply(const std::string& reply) {
    CountryTable table;
    const bool filled = orvane::FillFromCountriesReply(reply, table);
    const std::size_t rows = table[CountryTable::Name].size();
    for (std::size_t column = 0; column < CountryTable::ColumnCount; ++column) {
        const auto& entries = table.columns[column];
        Check(entries.size() == (filled && column < kUsedReplyColumns ? rows : 0),
              "a usable reply fills the four columns alike and nothing else; an unusable one none");
        for (const auto& entry : entries) {
            Check(!ContainsAnyOf(entry, "\":{}+,"), "a country's field has lost its markup");
        }
    }
    Check(filled == (rows > 0), "a reply is usable when it gave a row");
    // Each field read holds its key, and with it a double quote of the reply.
    Check(rows * kUsedReplyColumns <= CountOf(reply, "\""), "no more rows than the reply has fields");
}

// The lines and their fields as the CSV reader must see them: split at CR,
// then at commas.
std::vector<std::size_t> FieldsPerLine(const std::string& csv) {
    std::vector<std::size_t> fields{1};
    for (const char c : csv) {
        if (c == '\r') {
            fields.push_back(1);
        } else if (c == ',') {
            ++fields.back();
        }
    }
    return fields;
}

void CheckCsvColumns(const std::string& csv, unsigned columnCount) {
    std::vector<std::vector<std::string>> columns(columnCount);
    std::vector<std::vector<std::string>*> targets;
    for (auto& column : columns) {
        targets.push_back(&column);
    }
    orvane::AppendCsvColumns(csv, targets);

    const std::vector<std::size_t> fields = FieldsPerLine(csv);
    std::size_t characters = 0;
    bool everyFieldKept = true;
    for (std::size_t j = 0; j < columnCount; ++j) {
        std::size_t linesWithField = 0;
        for (const std::size_t count : fields) {
            linesWithField += count > j ? 1 : 0;
        }
        Check(columns[j].size() == linesWithField, "column j has field j of every line that has one");
        for (const auto& field : columns[j]) {
            Check(!ContainsAnyOf(field, ",\r\n"), "a CSV field holds no separator and no line end");
            characters += field.size();
        }
    }
    for (const std::size_t count : fields) {
        everyFieldKept = everyFieldKept && count <= columnCount;
    }
    if (everyFieldKept) {
        const std::size_t markup = CountOf(csv, ",") + CountOf(csv, "\r") + CountOf(csv, "\n");
        Check(characters + markup == csv.size(), "the fields keep every byte but separators and line ends");
    }
}

void CheckBuiltInTable(const std::string& csv) {
    CountryTable table;
    orvane::LoadBuiltInTable(csv, table);
    Check(table[CountryTable::Name].size() == FieldsPerLine(csv).size(),
          "every line of the table gives a name");
    Check(table[CountryTable::FlagNumber].empty() && table[CountryTable::FlagName].empty(),
          "the built-in table fills only its own four columns");
}

void CheckFlagMap(const std::string& csv) {
    const orvane::FlagMap map = orvane::LoadFlagMap(csv);
    Check(map.names.size() == FieldsPerLine(csv).size(), "every line of the flag map gives a name");
    Check(map.numbers.size() <= map.names.size(), "a flag number comes with its name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const unsigned reader = input.Choice(ReaderCount);
    const unsigned columnCount = 1 + input.Choice(kMostCsvColumns);
    const std::string text = input.Rest();
    switch (reader) {
    case CountriesReply:
        CheckCountriesReply(text);
        break;
    case CsvColumns:
        CheckCsvColumns(text, columnCount);
        break;
    case BuiltInTable:
        CheckBuiltInTable(text);
        break;
    default:
        CheckFlagMap(text);
        break;
    }
    return 0;
}
