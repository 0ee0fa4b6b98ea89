/*
 * Stores typed values as text under the section and key names of one INI file, and reads them
 * back. The path is the only state visible here, so it has to be set before the other calls, and
 * each operation asks for the document again. Typed reads fetch text through ReadText and parse
 * it, while typed writes format text and pass it through WriteText to WriteValue, which loads,
 * changes and saves. Changes to a value, such as adding, appending or toggling, are a read
 * followed by a separate write. Section copies and removals work on the loaded document directly.
 */
#include "legacy/ini.h"

#include "legacy/ini_profile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

namespace orvane {
namespace {

// Numbers and flags are read from at most this many bytes of a value.
constexpr std::size_t kNumericTextLimit = 64;
constexpr int kHexBase = 16;
constexpr int kOctalBase = 8;
constexpr int kBinaryBase = 2;
constexpr int kDecimalBase = 10;
constexpr int kDefaultRealPrecision = 6;
// Bounds the buffer RealText allocates, however large a precision is asked for.
constexpr int kMaxRealPrecision = 1000;
// Enough for the integer digits of the largest double in fixed notation.
constexpr std::size_t kRealIntegerDigits = 400;
// Two 4-byte fields, x and y; the hex text of a point is therefore 16 digits long.
constexpr std::size_t kPointBytes = 8;
constexpr std::size_t kRectBytes = 16;
constexpr std::size_t kFieldBytes = 4;
constexpr int kBitsPerByte = 8;
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
// Narrower than IsSpace: vertical tabs and form feeds stay part of a list piece.
constexpr std::string_view kListPieceBlanks = " \t\r\n";
constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// An empty name still counts as present here; only an absent one does not.
bool Present(const IniText& name) {
    return name.has_value();
}

// Every base other than 2, 8 and 16 falls back to 10, so 0 or 36 means decimal.
int NormalBase(int base) {
    return (base == kBinaryBase || base == kOctalBase || base == kHexBase) ? base : kDecimalBase;
}

// Letters run on past F up to 35 for Z, and anything else gives INT_MAX. Callers can thus test
// "digit of this base" with one comparison: 'G' is 16 and fails for base 16, as does '-'.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + kDecimalBase;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + kDecimalBase;
    }
    return INT_MAX;
}

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Sign and magnitude stay apart so that ToSigned and ToUnsigned can each apply their own range
// rule to the same parse.
struct LeadingInteger {
    bool negative = false;
    unsigned long long magnitude = 0; // saturates far above 32 bits
};

// The integer at the start of the text as the C library reads it: blanks,
// a sign, "0x" in base 16, then digits of the base; no digits give 0.
LeadingInteger ParseLeadingInteger(std::string_view text, int base) {
    // 2^40 lies above every 32-bit value, yet multiplied by 16 with a digit added it still fits 64
    // bits, so the multiplication below cannot wrap before min() caps it.
    constexpr unsigned long long kSaturation = 1ULL << 40;
    LeadingInteger result;
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        result.negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows it. "0x1F" goes on at "1F", while "0xg"
    // keeps its "0" as the number and stops at the 'x'.
    if (base == kHexBase && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < base) {
        i += 2;
    }
    // Stops at the first character that is no digit of the base: "12abc" gives 12 in decimal, and
    // "0x1F" read in decimal gives 0.
    for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
        result.magnitude = std::min(result.magnitude * static_cast<unsigned>(base) +
                                        static_cast<unsigned>(DigitValue(text[i])),
                                    kSaturation);
    }
    return result;
}

// Clamps to the range of int rather than wrapping: "3000000000" gives 2147483647.
int ToSigned(const LeadingInteger& parsed) {
    if (parsed.negative) {
        // INT_MIN's magnitude is one more than INT_MAX, hence the + 1. The negation is done in
        // long long because 2147483648 does not fit an int.
        return parsed.magnitude > static_cast<unsigned long long>(INT_MAX) + 1
                   ? INT_MIN
                   : static_cast<int>(-static_cast<long long>(parsed.magnitude));
    }
    return parsed.magnitude > static_cast<unsigned long long>(INT_MAX) ? INT_MAX
                                                                       : static_cast<int>(parsed.magnitude);
}

// Too large a magnitude gives UINT_MAX whatever the sign; a smaller negative number wraps, so "-1"
// gives 4294967295.
unsigned ToUnsigned(const LeadingInteger& parsed) {
    // Has to come before the cast below, which would silently drop the upper bits.
    if (parsed.magnitude > UINT_MAX) {
        return UINT_MAX;
    }
    const auto magnitude = static_cast<unsigned>(parsed.magnitude);
    return parsed.negative ? 0U - magnitude : magnitude;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    return text.size() == word.size() && SameIniName(text, word);
}

// Writes no base prefix: 255 in base 16 is "FF". The reader must be given the same base to get the
// number back.
std::string UnsignedText(unsigned value, int base) {
    switch (NormalBase(base)) {
    case kHexBase:
    case kOctalBase: {
        // One character per bit plus the NUL, which is more than octal or hex digits need.
        char text[sizeof(unsigned) * kBitsPerByte + 1];
        std::snprintf(text, sizeof text, NormalBase(base) == kHexBase ? "%X" : "%o", value);
        return text;
    }
    case kBinaryBase: {
        std::string digits;
        // The body runs once even for 0, so that 0 becomes "0" and not empty text. Digits come
        // lowest first and go in at the front: 6 builds "0", "10", "110".
        do {
            digits.insert(digits.begin(), (value & 1U) ? '1' : '0');
            value >>= 1U;
        } while (value != 0);
        return digits;
    }
    default:
        return std::to_string(value);
    }
}

// Uses to_chars because it writes a '.' whatever the locale, which is what from_chars in ReadReal
// expects. A precision of 0 or less means six decimals, not none.
std::string RealText(double value, int precision) {
    const int decimals = precision > 0 ? std::min(precision, kMaxRealPrecision) : kDefaultRealPrecision;
    std::string text(kRealIntegerDigits + static_cast<std::size_t>(decimals), '\0');
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    // to_chars adds no NUL, so the text is cut at the end it reports; a failed conversion leaves
    // it empty.
    text.resize(result.ec == std::errc{} ? static_cast<std::size_t>(result.ptr - text.data()) : 0);
    return text;
}

// Surrogates and values above U+10FFFF have no UTF-8 form and are written as U+FFFD.
std::string Utf8Of(char32_t c) {
    if (c > kLastCodePoint || (c >= kFirstSurrogate && c <= kLastSurrogate)) {
        c = kReplacementCharacter;
    }
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Four bits, then six, then six: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The code point the UTF-8 text begins with; U+FFFD for a broken sequence.
char32_t FirstCodePoint(std::string_view text) {
    // Needs at least one byte of text; ReadCharacter handles the empty value before calling.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    // The high bits of the lead byte tell the sequence length, and its remaining bits are the top
    // of the code point. A stray continuation byte matches none of the patterns.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    } else {
        return kReplacementCharacter;
    }
    // Keeps the loop below from reading past the end of a sequence that was cut short.
    if (text.size() < length) {
        return kReplacementCharacter;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        // Each following byte must have the form 10xxxxxx and adds its low six bits.
        if ((next & 0xC0) != 0x80) {
            return kReplacementCharacter;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c > kLastCodePoint || (c >= kFirstSurrogate && c <= kLastSurrogate)) {
        return kReplacementCharacter;
    }
    return c;
}

// High digit first, always two per byte: 0x0A becomes "0A". A null pointer gives empty text
// whatever the count.
std::string HexText(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; bytes && i < count; ++i) {
        text += kUpperHexDigits[bytes[i] >> 4];
        text += kUpperHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Lowest byte first on every host, so the stored text does not depend on the machine's byte order:
// 258 becomes 02 01 00 00.
void PutField(std::uint8_t* bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < kFieldBytes; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (i * kBitsPerByte));
    }
}

// The reverse of PutField. Bytes are widened to unsigned 32 bits before the shift, so that a top
// byte of 0x80 or more does not shift into the sign of an int.
std::int32_t GetField(const std::uint8_t* bytes) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kFieldBytes; ++i) {
        bits |= static_cast<std::uint32_t>(bytes[i]) << (i * kBitsPerByte);
    }
    return static_cast<std::int32_t>(bits);
}

// The result is a view into the caller's text and lives no longer than that. All-blank text has to
// return early, since substr would throw for a start of npos.
std::string_view TrimListPiece(std::string_view piece) {
    const auto first = piece.find_first_not_of(kListPieceBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return piece.substr(first, piece.find_last_not_of(kListPieceBlanks) - first + 1);
}

// Returns the bytes copied, not the length of the text. The NUL is added only when there is room:
// "abcd" into 4 bytes returns 4 and leaves no terminator, so callers must use the count.
std::size_t CopyOut(std::string_view text, char* buffer, std::size_t size) {
    if (!buffer) {
        return 0;
    }
    const std::size_t copied = std::min(size, text.size());
    std::memcpy(buffer, text.data(), copied);
    if (copied < size) {
        buffer[copied] = '\0';
    }
    return copied;
}

} // namespace

// An absent path becomes an empty one; no file is touched here.
void CIni::SetFilePath(const IniText& path) {
    path_ = path.value_or(std::string());
}

// Unlike the buffer form of ReadText, this returns the full path length even when the buffer is
// null or too small, so a caller can ask for the size first.
std::size_t CIni::GetFilePath(char* buffer, std::size_t size) const {
    CopyOut(path_, buffer, size);
    return path_.size();
}

// The default stands in for an absent name or a key that is not found. A key found with an empty
// value gives that empty text, not the default.
std::string CIni::ReadText(const IniText& section, const IniText& key, const IniText& defaultText) const {
    if (!Present(section) || !Present(key)) {
        return defaultText.value_or(std::string());
    }
    auto value = LoadIniDocument(path_).Value(*section, *key);
    return value ? std::move(*value) : defaultText.value_or(std::string());
}

std::size_t CIni::ReadText(const IniText& section, const IniText& key, char* buffer, std::size_t size,
                           const IniText& defaultText) const {
    return CopyOut(ReadText(section, key, defaultText), buffer, size);
}

// The numeric readers treat empty text as no value and return their default.
std::string CIni::NumericText(const IniText& section, const IniText& key) const {
    auto text = ReadText(section, key);
    text.resize(std::min(text.size(), kNumericTextLimit));
    return text;
}

// The default covers only empty text. Text without leading digits, such as "abc", gives 0.
int CIni::ReadInteger(const IniText& section, const IniText& key, int defaultValue, int base) const {
    const auto text = NumericText(section, key);
    return text.empty() ? defaultValue : ToSigned(ParseLeadingInteger(text, NormalBase(base)));
}

unsigned CIni::ReadUnsigned(const IniText& section, const IniText& key, unsigned defaultValue,
                            int base) const {
    const auto text = NumericText(section, key);
    return text.empty() ? defaultValue : ToUnsigned(ParseLeadingInteger(text, NormalBase(base)));
}

// The two words must match in full, in any letter case; other text counts by its leading integer.
// "2" and "-1" are true, while "on" is false because it parses as 0.
bool CIni::ReadFlag(const IniText& section, const IniText& key, bool defaultValue) const {
    const auto text = NumericText(section, key);
    if (text.empty()) {
        return defaultValue;
    }
    return EqualsIgnoringCase(text, "true") || EqualsIgnoringCase(text, "yes") ||
           ToSigned(ParseLeadingInteger(text, kDecimalBase)) != 0;
}

double CIni::ReadReal(const IniText& section, const IniText& key, double defaultValue) const {
    const auto text = NumericText(section, key);
    if (text.empty()) {
        return defaultValue;
    }
    // from_chars accepts neither leading blanks nor a '+', so both are stepped over first.
    std::size_t start = 0;
    while (start < text.size() && IsSpace(text[start])) {
        ++start;
    }
    if (start < text.size() && text[start] == '+') {
        ++start;
    }
    double value = 0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // Unreadable or out-of-range text gives 0.0, not the default. Trailing text is ignored, so
    // "1.5mm" gives 1.5.
    return result.ec == std::errc{} ? value : 0.0;
}

char32_t CIni::ReadCharacter(const IniText& section, const IniText& key, char32_t defaultValue) const {
    const auto text = ReadText(section, key);
    return text.empty() ? defaultValue : FirstCodePoint(text);
}

// Reads hex digit pairs from byte position `offset` on. One character that is no hex digit,
// anywhere in the value, makes the whole value count as no bytes.
std::size_t CIni::ReadHexBytes(const IniText& section, const IniText& key, std::uint8_t* buffer,
                               std::size_t size, std::size_t offset) const {
    const auto text = ReadText(section, key);
    if (!std::all_of(text.begin(), text.end(), [](char c) { return DigitValue(c) < kHexBase; })) {
        return 0;
    }
    // An odd last digit is left out: "ABC" holds one byte, 0xAB.
    const std::size_t available = text.size() / 2;
    // Also keeps the subtractions below from wrapping around.
    if (offset >= available) {
        return 0;
    }
    // A null buffer asks for the number of bytes left after the offset; `size` is then ignored.
    if (!buffer) {
        return available - offset;
    }
    const std::size_t count = std::min(size, available - offset);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = (offset + i) * 2;
        // For "1A" this is 1 * 16 + 10 = 26.
        buffer[i] = static_cast<std::uint8_t>(DigitValue(text[at]) * kHexBase + DigitValue(text[at + 1]));
    }
    return count;
}

IniPoint CIni::ReadPointValue(const IniText& section, const IniText& key,
                              const IniPoint& defaultValue) const {
    std::uint8_t bytes[kPointBytes];
    // The first call asks for the total length, because the second alone would accept a longer
    // value and use just its beginning. The second result is checked too, since it reads the value
    // anew.
    if (ReadHexBytes(section, key, nullptr, 0) != kPointBytes ||
        ReadHexBytes(section, key, bytes, kPointBytes) != kPointBytes) {
        return defaultValue;
    }
    return {GetField(bytes), GetField(bytes + kFieldBytes)};
}

// Fields are taken as left, top, right, bottom, the order WriteRectValue stores them in; a value
// of another length gives the default.
IniRect CIni::ReadRectValue(const IniText& section, const IniText& key, const IniRect& defaultValue) const {
    std::uint8_t bytes[kRectBytes];
    if (ReadHexBytes(section, key, nullptr, 0) != kRectBytes ||
        ReadHexBytes(section, key, bytes, kRectBytes) != kRectBytes) {
        return defaultValue;
    }
    return {GetField(bytes), GetField(bytes + kFieldBytes), GetField(bytes + 2 * kFieldBytes),
            GetField(bytes + 3 * kFieldBytes)};
}

// Pieces are trimmed and empty ones dropped: "a; ;b" split at ";" gives "a" and "b". An empty
// delimiter makes the whole value one piece.
std::vector<std::string> CIni::ReadList(const IniText& section, const IniText& key,
                                        std::string_view delimiter) const {
    std::vector<std::string> list;
    const auto text = ReadText(section, key);
    // `rest` and the pieces are views into `text`, which must outlive the loop; the list gets
    // copies.
    std::string_view rest = text;
    while (true) {
        const auto at = delimiter.empty() ? std::string_view::npos : rest.find(delimiter);
        const auto piece = TrimListPiece(rest.substr(0, at));
        if (!piece.empty()) {
            list.emplace_back(piece);
        }
        if (at == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(at + delimiter.size());
    }
    return list;
}

// Fills the buffer with NUL-ended pieces and a closing NUL, the layout ForEachString walks.
// Returns the number of pieces, not bytes.
std::size_t CIni::ReadList(const IniText& section, const IniText& key, char* buffer, std::size_t size,
                           std::string_view delimiter) const {
    if (!buffer || size == 0) {
        return 0;
    }
    std::size_t used = 0;
    std::size_t written = 0;
    for (const auto& piece : ReadList(section, key, delimiter)) {
        // The piece, its NUL, and the NUL that ends the list must fit.
        if (piece.size() + 2 > size - used) {
            // Stops at the first piece that does not fit, so the result is the start of the list
            // without gaps. With 8 bytes, "ab" takes 3 and "cde" needs 5, which just fits.
            break;
        }
        std::memcpy(buffer + used, piece.data(), piece.size());
        used += piece.size();
        buffer[used++] = '\0';
        ++written;
    }
    // In range because the check above leaves at least one byte free after each piece.
    buffer[used] = '\0';
    // Gives an empty list two NULs where the buffer has room for them.
    if (used + 1 < size) {
        buffer[used + 1] = '\0';
    }
    return written;
}

// An absent section and an empty one both give no lines; HasSection tells them apart.
std::vector<std::string> CIni::ReadSectionLines(const IniText& section) const {
    if (!Present(section)) {
        return {};
    }
    return LoadIniDocument(path_).SectionLines(*section).value_or(std::vector<std::string>{});
}

std::vector<std::string> CIni::ReadKeyNames(const IniText& section) const {
    std::vector<std::string> names;
    for (const auto& line : ReadSectionLines(section)) {
        // The name ends at the first '=', so "a=b=c" gives "a". Lines without '=' or starting with
        // it name no key.
        const auto equals = line.find('=');
        if (equals != std::string::npos && equals > 0) {
            names.push_back(line.substr(0, equals));
        }
    }
    return names;
}

std::vector<std::string> CIni::ReadSectionNames() const {
    return LoadIniDocument(path_).SectionNames();
}

// Names and value are checked before loading, so a refused one leaves the file as it was. Nothing
// is saved when no document could be had for editing.
bool CIni::WriteValue(const std::string& section, const std::string& key, const std::string& value) {
    if (!CanStoreSectionName(section) || !CanStoreKeyName(key) || !CanStoreValue(value)) {
        return false;
    }
    auto document = LoadIniDocumentForEdit(path_);
    if (!document) {
        return false;
    }
    document->SetValue(section, key, value);
    return SaveIniDocument(path_, *document);
}

// Sets many keys with one load and one save. Pairs that cannot be stored are skipped while the
// rest are still written, so false does not mean that nothing changed.
bool CIni::WriteTexts(const IniText& section,
                      const std::vector<std::pair<std::string, std::string>>& values) {
    if (!Present(section) || !CanStoreSectionName(*section)) {
        return false;
    }
    auto document = LoadIniDocumentForEdit(path_);
    if (!document) {
        return false;
    }
    bool allKept = true;
    for (const auto& [key, value] : values) {
        if (!CanStoreKeyName(key) || !CanStoreValue(value)) {
            allKept = false;
            continue;
        }
        document->SetValue(*section, key, value);
    }
    // The save stands first so that it runs even after a skipped pair; the other way round, &&
    // would drop the good pairs.
    return SaveIniDocument(path_, *document) && allKept;
}

// An absent value is stored as empty text; it does not remove the key.
bool CIni::WriteText(const IniText& section, const IniText& key, const IniText& value) {
    if (!Present(section) || !Present(key)) {
        return false;
    }
    return WriteValue(*section, *key, value.value_or(std::string()));
}

bool CIni::AppendText(const IniText& section, const IniText& key, const IniText& text) {
    if (!Present(section) || !Present(key)) {
        return false;
    }
    return WriteValue(*section, *key, ReadText(section, key) + text.value_or(std::string()));
}

// Decimal keeps the minus sign, while the other bases store the 32-bit pattern: -1 in base 16 is
// written "FFFFFFFF".
bool CIni::WriteInteger(const IniText& section, const IniText& key, int value, int base) {
    const auto text = NormalBase(base) == kDecimalBase ? std::to_string(value)
                                                       : UnsignedText(static_cast<unsigned>(value), base);
    return WriteText(section, key, text);
}

bool CIni::WriteUnsigned(const IniText& section, const IniText& key, unsigned value, int base) {
    return WriteText(section, key, UnsignedText(value, base));
}

bool CIni::WriteFlag(const IniText& section, const IniText& key, bool flag) {
    return WriteText(section, key, flag ? "1" : "0");
}

bool CIni::WriteReal(const IniText& section, const IniText& key, double value, int precision) {
    return WriteText(section, key, RealText(value, precision));
}

bool CIni::WriteCharacter(const IniText& section, const IniText& key, char32_t character) {
    return WriteText(section, key, Utf8Of(character));
}

bool CIni::WriteHexBytes(const IniText& section, const IniText& key, const std::uint8_t* bytes,
                         std::size_t count) {
    return WriteText(section, key, HexText(bytes, count));
}

// Each byte adds exactly two digits, so bytes already stored in pairs keep their offsets for
// ReadHexBytes.
bool CIni::AppendHexBytes(const IniText& section, const IniText& key, const std::uint8_t* bytes,
                          std::size_t count) {
    return AppendText(section, key, HexText(bytes, count));
}

bool CIni::WritePointValue(const IniText& section, const IniText& key, const IniPoint& value) {
    std::uint8_t bytes[kPointBytes];
    PutField(bytes, value.x);
    PutField(bytes + kFieldBytes, value.y);
    return WriteHexBytes(section, key, bytes, kPointBytes);
}

bool CIni::WriteRectValue(const IniText& section, const IniText& key, const IniRect& value) {
    std::uint8_t bytes[kRectBytes];
    PutField(bytes, value.left);
    PutField(bytes + kFieldBytes, value.top);
    PutField(bytes + 2 * kFieldBytes, value.right);
    PutField(bytes + 3 * kFieldBytes, value.bottom);
    return WriteHexBytes(section, key, bytes, kRectBytes);
}

// A negative or too large count means the whole list, and 0 stores empty text. Items are joined
// unquoted, so one that contains the delimiter reads back as several.
bool CIni::WriteList(const IniText& section, const IniText& key, const std::vector<std::string>& list,
                     int count, std::string_view delimiter) {
    const std::size_t used = (count < 0 || static_cast<std::size_t>(count) > list.size())
                                 ? list.size()
                                 : static_cast<std::size_t>(count);
    std::string text;
    for (std::size_t i = 0; i < used; ++i) {
        if (i > 0) {
            text += delimiter;
        }
        text += list[i];
    }
    return WriteText(section, key, text);
}

bool CIni::AddToInteger(const IniText& section, const IniText& key, int increment, int base) {
    // Wraps around like the 32-bit arithmetic it stands for, never overflows.
    const auto sum =
        static_cast<unsigned>(ReadInteger(section, key, 0, base)) + static_cast<unsigned>(increment);
    // In decimal, 2147483647 plus 1 is written as -2147483648.
    return WriteInteger(section, key, static_cast<int>(sum), base);
}

bool CIni::AddToUnsigned(const IniText& section, const IniText& key, unsigned increment, int base) {
    return WriteUnsigned(section, key, ReadUnsigned(section, key, 0, base) + increment, base);
}

// The sum is rounded to `precision` on every call: adding 0.004 to 1 with two decimals stores
// "1.00" again, so small steps do not build up.
bool CIni::AddToReal(const IniText& section, const IniText& key, double increment, int precision) {
    return WriteReal(section, key, ReadReal(section, key, 0) + increment, precision);
}

// Normalises the text as well: "yes" becomes "0", and toggling once more gives "1".
bool CIni::ToggleFlag(const IniText& section, const IniText& key) {
    return WriteFlag(section, key, !ReadFlag(section, key, false));
}

// The sentinel comes back only when ReadText falls to its default, so a key with an empty value
// still counts as present, and an absent name gives false.
bool CIni::HasKey(const IniText& section, const IniText& key) const {
    const std::string sentinel(kMissingKeySentinel);
    return ReadText(section, key, sentinel) != sentinel;
}

bool CIni::HasSection(const IniText& section) const {
    return Present(section) && LoadIniDocument(path_).HasSection(*section);
}

bool CIni::DuplicateKey(const IniText& sourceSection, const IniText& sourceKey, const IniText& targetSection,
                        const IniText& targetKey, bool failIfExists) {
    if (!Present(sourceSection) || !Present(sourceKey) || !Present(targetSection) || !Present(targetKey)) {
        return false;
    }
    // A key is never copied onto itself; RelocateKey would otherwise go on to remove the only
    // copy.
    if (SameIniName(*sourceSection, *targetSection) && SameIniName(*sourceKey, *targetKey)) {
        return false;
    }
    // Without the source check, a missing key would be written to the target as default text.
    if (!HasKey(sourceSection, sourceKey) || (failIfExists && HasKey(targetSection, targetKey))) {
        return false;
    }
    return WriteText(targetSection, targetKey, ReadText(sourceSection, sourceKey));
}

bool CIni::RelocateKey(const IniText& sourceSection, const IniText& sourceKey, const IniText& targetSection,
                       const IniText& targetKey, bool failIfExists) {
    // The source goes only after the copy was saved. If the removal then fails, the result is
    // false and both keys exist.
    return DuplicateKey(sourceSection, sourceKey, targetSection, targetKey, failIfExists) &&
           RemoveKey(sourceSection, sourceKey);
}

// Replaces the target section as a whole rather than merging into it, with one load and one save.
// Equal names are refused because removing the target would remove the source too.
bool CIni::DuplicateSection(const IniText& source, const IniText& target, bool failIfExists) {
    if (!Present(source) || !Present(target) || SameIniName(*source, *target) ||
        !CanStoreSectionName(*target)) {
        return false;
    }
    auto document = LoadIniDocumentForEdit(path_);
    if (!document || !document->HasSection(*source) || (failIfExists && document->HasSection(*target))) {
        return false;
    }
    // Taken before the document is changed, so the removal below cannot affect them.
    const auto lines = document->SectionLines(*source).value_or(std::vector<std::string>{});
    document->RemoveSection(*target);
    document->AppendSection(*target, lines);
    return SaveIniDocument(path_, *document);
}

bool CIni::RelocateSection(const IniText& source, const IniText& target, bool failIfExists) {
    return DuplicateSection(source, target, failIfExists) && RemoveSection(source);
}

bool CIni::RemoveKey(const IniText& section, const IniText& key) {
    if (!Present(section) || !Present(key)) {
        return false;
    }
    auto document = LoadIniDocumentForEdit(path_);
    if (!document) {
        return false;
    }
    // An absent key counts as success and skips the save.
    if (!document->Value(*section, *key)) {
        return true; // nothing to remove; a missing file is not created
    }
    document->RemoveKey(*section, *key);
    return SaveIniDocument(path_, *document);
}

bool CIni::RemoveSection(const IniText& section) {
    if (!Present(section)) {
        return false;
    }
    auto document = LoadIniDocumentForEdit(path_);
    if (!document) {
        return false;
    }
    if (!document->HasSection(*section)) {
        return true;
    }
    document->RemoveSection(*section);
    return SaveIniDocument(path_, *document);
}

// Walks NUL-ended strings up to an empty one, so the list must end with an extra NUL: "ab\0c\0\0"
// gives "ab" and "c". Returns false only when the callback stopped the walk; a null list counts as
// finished.
bool CIni::ForEachString(const char* list, const std::function<bool(std::string_view)>& callback) {
    if (!list) {
        return true;
    }
    while (*list != '\0') {
        const std::string_view item(list);
        if (!callback(item)) {
            return false;
        }
        // Steps over the item and its NUL, to the next item or the closing NUL.
        list += item.size() + 1;
    }
    return true;
}

} // namespace orvane
