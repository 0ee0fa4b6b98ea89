// NorvikUI's INI files: the line-keeping document (legacy/ini_profile.h) and
// the CIni accessor on a real file (legacy/ini.h). The first byte picks the
// check; the texts before NULs are the file's text, then section names, key
// names and values. A file is any bytes; what is written and read back must
// be what was written, and what cannot be written must leave the file alone.
#include "fuzz/fuzz_support.h"
#include "legacy/ini.h"
#include "legacy/ini_profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvane::CIni;
using orvane::IniDocument;
using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::ContainsAnyOf;
using orvane::fuzz::FuzzInput;

enum Operation : unsigned { ParseAndKeep, EditDocument, WriteFile, TypedValues, OperationCount };

// Numbers are read from a value's first bytes only.
constexpr std::size_t kNumericTextLimit = 64;
constexpr int kBases[] = {2, 8, 10, 16};
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kCharacterDefault = U'?';

std::string g_file; // the INI file of every run, in a folder of its own

std::string TrimmedOfBlanks(const std::string& text) {
    return orvane::fuzz::Trimmed(text, " \t");
}

// A value as it reads back: trimmed, then one pair of matching quotes
// around the whole of it dropped, as the Windows profile functions read.
std::string AsRead(const std::string& value) {
    const std::string trimmed = TrimmedOfBlanks(value);
    const bool quoted = trimmed.size() >= 2 && trimmed.front() == trimmed.back() &&
                        (trimmed.front() == '"' || trimmed.front() == '\'');
    return quoted ? trimmed.substr(1, trimmed.size() - 2) : trimmed;
}

bool Storable(const std::string& section, const std::string& key, const std::string& value) {
    return orvane::CanStoreSectionName(section) && orvane::CanStoreKeyName(key) &&
           orvane::CanStoreValue(value);
}

void WriteFileBytes(const std::string& bytes) {
    std::ofstream(g_file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFileBytes() {
    std::ifstream stream(g_file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void CheckParseAndKeep(const std::string& bytes) {
    const IniDocument document = IniDocument::Parse(bytes);
    Check(document.Serialize() == bytes, "a file read and written unchanged keeps every byte");
    for (const auto& section : document.SectionNames()) {
        Check(!ContainsAnyOf(section, "]\n"), "a section name ends before its ']' and its line");
        Check(document.HasSection(section), "a section that is named is there");
        const auto lines = document.SectionLines(section);
        Check(lines.has_value(), "a section that is named has its lines");
        for (const auto& line : *lines) {
            Check(!Contains(line, "\n"), "a section's line is one line");
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos && equals > 0) {
                Check(document.Value(section, line.substr(0, equals)).has_value(),
                      "a key listed in a section has a value there");
            }
        }
    }
}

// Sets a value in a document, writes it out and reads it again: the value
// reads back, and a key of other names keeps the value it had.
void CheckEditDocument(FuzzInput& input) {
    const IniDocument before = IniDocument::Parse(input.Text());
    const std::string section = input.Text();
    const std::string key = input.Text();
    const std::string value = input.Text();
    const std::string otherSection = input.Text();
    const std::string otherKey = input.Text();
    if (!Storable(section, key, value)) {
        return;
    }
    const bool sameKey = orvane::SameIniName(section, otherSection) && orvane::SameIniName(key, otherKey);
    const auto otherValue = before.Value(otherSection, otherKey);

    IniDocument edited = before;
    edited.SetValue(section, key, value);
    const IniDocument written = IniDocument::Parse(edited.Serialize());
    Check(written.Value(section, key) == AsRead(value), "a value set reads back from the file");
    Check(sameKey || written.Value(otherSection, otherKey) == otherValue, "a set leaves other keys alone");

    edited.RemoveKey(section, key);
    const IniDocument removed = IniDocument::Parse(edited.Serialize());
    Check(!removed.Value(section, key), "a key removed is gone");
    Check(sameKey || removed.Value(otherSection, otherKey) == otherValue,
          "a removal leaves other keys alone");
}

// The leading integer as strtol reads it, held within an int.
int StrtolInteger(const std::string& text, int base) {
    const long value = std::strtol(text.c_str(), nullptr, base);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

void CheckWriteFile(FuzzInput& input) {
    const std::string original = input.Text();
    const std::string section = input.Text();
    const std::string key = input.Text();
    const std::string value = input.Text();
    WriteFileBytes(original);
    CIni ini(g_file);
    const bool written = ini.WriteText(section, key, value);
    if (!Storable(section, key, value)) {
        Check(!written, "a name or value that cannot stay on one line is refused");
        Check(ReadFileBytes() == original, "a refused write leaves the file as it was");
        return;
    }
    Check(written, "a name and value that can stay on one line are written");
    const std::string read = ini.ReadText(section, key);
    Check(read == AsRead(value), "a value written reads back");
    for (const auto& piece : ini.ReadList(section, key)) {
        Check(!piece.empty() && piece == orvane::fuzz::Trimmed(piece, " \t\r\n") && !Contains(piece, ","),
              "a list's pieces are trimmed, not empty, and hold no delimiter");
    }
    const std::string numericText = read.substr(0, kNumericTextLimit);
    for (const int base : kBases) {
        const int expected = read.empty() ? -1 : StrtolInteger(numericText, base);
        Check(ini.ReadInteger(section, key, -1, base) == expected, "an integer reads as strtol reads it");
    }
}

std::vector<std::uint8_t> BytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Numbers, points, rectangles, bytes and characters written and read back,
// in a file that already holds whatever the input says.
void CheckTypedValues(FuzzInput& input) {
    WriteFileBytes(input.Text());
    const int base = kBases[input.Choice(std::size(kBases))];
    const auto number = static_cast<int>(input.Uint32());
    const orvane::IniRect rect{
        static_cast<std::int32_t>(input.Uint32()), static_cast<std::int32_t>(input.Uint32()),
        static_cast<std::int32_t>(input.Uint32()), static_cast<std::int32_t>(input.Uint32())};
    const char32_t character = input.Uint32() % (kLastCodePoint + 2);
    const std::vector<std::uint8_t> bytes = BytesOf(input.Rest());

    CIni ini(g_file);
    Check(ini.WriteInteger("Typed", "number", number, base), "an integer is written");
    Check(base != 10 || ini.ReadInteger("Typed", "number", 0, base) == number,
          "a decimal integer reads back");
    Check(ini.ReadUnsigned("Typed", "number", 0, base) == static_cast<unsigned>(number),
          "an integer's bits read back in every base");
    Check(ini.WriteUnsigned("Typed", "unsigned", static_cast<unsigned>(number), base),
          "an unsigned is written");
    Check(ini.ReadUnsigned("Typed", "unsigned", 0, base) == static_cast<unsigned>(number),
          "an unsigned reads back");

    Check(ini.WriteRectValue("Typed", "rect", rect), "a rectangle is written");
    Check(ini.ReadRectValue("Typed", "rect", {}) == rect, "a rectangle reads back");
    const orvane::IniPoint point{rect.left, rect.top};
    Check(ini.WritePointValue("Typed", "point", point), "a point is written");
    Check(ini.ReadPointValue("Typed", "point", {}) == point, "a point reads back");

    Check(ini.WriteHexBytes("Typed", "bytes", bytes.data(), bytes.size()), "bytes are written");
    std::vector<std::uint8_t> read(bytes.size());
    Check(ini.ReadHexBytes("Typed", "bytes", read.data(), read.size()) == bytes.size() && read == bytes,
          "bytes read back");

    const bool lineBreak = character == U'\n' || character == U'\r';
    Check(ini.WriteCharacter("Typed", "character", character) == !lineBreak,
          "a character is written unless it is a line break");
    if (!lineBreak) {
        const bool valid =
            character <= kLastCodePoint && (character < kFirstSurrogate || character > kLastSurrogate);
        const bool blank = character == U' ' || character == U'\t'; // trimmed off the value
        const char32_t expected = blank ? kCharacterDefault : valid ? character : kReplacementCharacter;
        Check(ini.ReadCharacter("Typed", "character", kCharacterDefault) == expected,
              "a character reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A file name with the characters paths really carry.
    g_file = orvane::fuzz::MakeScratchFolder("ini") + "/Fax \"J\xC3\xB6"
                                                      "b\" 100% (copy).ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.Choice(OperationCount)) {
    case ParseAndKeep:
        CheckParseAndKeep(input.Rest());
        break;
    case EditDocument:
        CheckEditDocument(input);
        break;
    case WriteFile:
        CheckWriteFile(input);
        break;
    default:
        CheckTypedValues(input);
        break;
    }
    return 0;
}
