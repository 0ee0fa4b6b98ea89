#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// A section or key name, or a value, that a caller may leave out
// (std::nullopt): NorvikUI's "null" name. A string literal converts to it.
using IniText = std::optional<std::string>;

struct IniPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const IniPoint&) const = default;
};

struct IniRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const IniRect&) const = default;
};

// NorvikUI's accessor of one INI file (see legacy/ini_profile.h for how a
// file is read and edited). Text is UTF-8; values are any bytes but line
// breaks.
//
// Every operation with an absent section or key name returns its default
// (or 0, or an empty result), or false for a write, and does not touch the
// file. Every write rewrites the file atomically and returns true once the
// new file is in place; false, never shown, when the file cannot be
// written or read first, when no path is set, or when a name or value
// cannot be kept on one line (a line break in it, '=' in a key name, ']'
// in a section name). Reads of a missing or unreadable file give defaults.
class CIni {
public:
    CIni() = default;
    explicit CIni(const IniText& path) { SetFilePath(path); }
    virtual ~CIni() = default;

    // An absent path makes the stored path empty.
    void SetFilePath(const IniText& path);
    const std::string& GetFilePath() const { return path_; }
    // Copies at most `size` bytes of the path into `buffer`, with a NUL after
    // them when there is room; returns the length of the whole path.
    std::size_t GetFilePath(char* buffer, std::size_t size) const;

    // The value; the default (empty when absent) when the key is missing.
    std::string ReadText(const IniText& section, const IniText& key, const IniText& defaultText = {}) const;
    // Copies at most `size` bytes of that text into `buffer`, with a NUL
    // after them when there is room; returns how many were copied.
    std::size_t ReadText(const IniText& section, const IniText& key, char* buffer, std::size_t size,
                         const IniText& defaultText = {}) const;
    // The leading integer of the value's first 64 bytes, in base 2, 8 or 16
    // (any other base is 10); an empty value gives the default, text that
    // does not begin with a number gives 0. Out of range clamps.
    int ReadInteger(const IniText& section, const IniText& key, int defaultValue, int base = 10) const;
    unsigned ReadUnsigned(const IniText& section, const IniText& key, unsigned defaultValue,
                          int base = 10) const;
    // "true" or "yes" in any case, or a non-zero decimal integer: true.
    bool ReadFlag(const IniText& section, const IniText& key, bool defaultValue) const;
    double ReadReal(const IniText& section, const IniText& key, double defaultValue) const;
    // The first character (a code point of the UTF-8 text; U+FFFD for a
    // byte that begins none).
    char32_t ReadCharacter(const IniText& section, const IniText& key, char32_t defaultValue) const;
    // Decodes the hexadecimal value (two digits a byte) from byte `offset`,
    // at most `size` bytes; returns how many. 0 when the value holds any
    // other character or the offset is not below the number of bytes. With
    // a null buffer: how many are available from the offset.
    std::size_t ReadHexBytes(const IniText& section, const IniText& key, std::uint8_t* buffer,
                             std::size_t size, std::size_t offset = 0) const;
    // Exactly 8 (16) hexadecimal bytes, little-endian signed 32-bit fields;
    // anything else gives the default.
    IniPoint ReadPointValue(const IniText& section, const IniText& key, const IniPoint& defaultValue) const;
    IniRect ReadRectValue(const IniText& section, const IniText& key, const IniRect& defaultValue) const;
    // The value split at every occurrence of the delimiter, each piece
    // trimmed of blanks, tabs, CR and LF, empty pieces left out.
    std::vector<std::string> ReadList(const IniText& section, const IniText& key,
                                      std::string_view delimiter = ",") const;
    // The same pieces into `buffer` as a double-NUL-terminated list, as many
    // whole pieces as fit; returns how many were written.
    std::size_t ReadList(const IniText& section, const IniText& key, char* buffer, std::size_t size,
                         std::string_view delimiter = ",") const;
    // The section's lines other than blanks and comments, a key as
    // "name=value", in file order.
    std::vector<std::string> ReadSectionLines(const IniText& section) const;
    // The names of the section's keys, in file order.
    std::vector<std::string> ReadKeyNames(const IniText& section) const;
    std::vector<std::string> ReadSectionNames() const;

    bool WriteText(const IniText& section, const IniText& key, const IniText& value);
    // Several keys of one section, "name" and value, in one replace of the
    // file: it then reads, line for line, as after WriteText of each in
    // turn, but a crash or a failure leaves the old file or the new one,
    // never a mix of the two, and a slow disk is flushed once. A key that
    // cannot be kept on one line is left out and the others are written;
    // true when every key was.
    bool WriteTexts(const IniText& section, const std::vector<std::pair<std::string, std::string>>& values);
    bool AppendText(const IniText& section, const IniText& key, const IniText& text);
    // Base 10 (or any base but 2, 8, 16) signed decimal; 16 upper-case hex,
    // 8 octal, 2 binary digits, all three of the 32-bit unsigned value.
    bool WriteInteger(const IniText& section, const IniText& key, int value, int base = 10);
    bool WriteUnsigned(const IniText& section, const IniText& key, unsigned value, int base = 10);
    bool WriteFlag(const IniText& section, const IniText& key, bool flag);
    // Fixed-point with `precision` decimals, six when it is not above 0.
    bool WriteReal(const IniText& section, const IniText& key, double value, int precision = 0);
    bool WriteCharacter(const IniText& section, const IniText& key, char32_t character);
    // Two upper-case hexadecimal digits a byte, no separators.
    bool WriteHexBytes(const IniText& section, const IniText& key, const std::uint8_t* bytes,
                       std::size_t count);
    bool AppendHexBytes(const IniText& section, const IniText& key, const std::uint8_t* bytes,
                        std::size_t count);
    bool WritePointValue(const IniText& section, const IniText& key, const IniPoint& value);
    bool WriteRectValue(const IniText& section, const IniText& key, const IniRect& value);
    // The first `count` entries (all when negative or too many) joined by
    // the delimiter.
    bool WriteList(const IniText& section, const IniText& key, const std::vector<std::string>& list,
                   int count = -1, std::string_view delimiter = ",");
    bool AddToInteger(const IniText& section, const IniText& key, int increment, int base = 10);
    bool AddToUnsigned(const IniText& section, const IniText& key, unsigned increment, int base = 10);
    bool AddToReal(const IniText& section, const IniText& key, double increment, int precision = 0);
    bool ToggleFlag(const IniText& section, const IniText& key);

    // A key whose value is exactly the sentinel text counts as missing.
    bool HasKey(const IniText& section, const IniText& key) const;
    bool HasSection(const IniText& section) const;

    // False for an absent name, the same key (names compared without regard
    // to case), a missing source, or an existing target when
    // `failIfExists`; otherwise the target takes the source's value.
    bool DuplicateKey(const IniText& sourceSection, const IniText& sourceKey, const IniText& targetSection,
                      const IniText& targetKey, bool failIfExists);
    // DuplicateKey, then the source key goes; true when both succeed.
    bool RelocateKey(const IniText& sourceSection, const IniText& sourceKey, const IniText& targetSection,
                     const IniText& targetKey, bool failIfExists);
    // The target section is replaced by the source section's lines.
    bool DuplicateSection(const IniText& source, const IniText& target, bool failIfExists);
    bool RelocateSection(const IniText& source, const IniText& target, bool failIfExists);
    // Every key of that name in the section goes; true also when there was
    // none.
    bool RemoveKey(const IniText& section, const IniText& key);
    // Every section of that name goes with its lines.
    bool RemoveSection(const IniText& section);

    // Calls `callback` with each string of a double-NUL-terminated list
    // until the empty string that ends it (true) or until the callback
    // returns false (false). A null list is an empty one.
    static bool ForEachString(const char* list, const std::function<bool(std::string_view)>& callback);

    // The default HasKey reads with: no real value looks like it.
    static constexpr std::string_view kMissingKeySentinel = "{63788286-AE30-4D6B-95DF-3B451C1C79F9}";

private:
    bool WriteValue(const std::string& section, const std::string& key, const std::string& value);
    std::string NumericText(const IniText& section, const IniText& key) const;

    std::string path_;
};

} // namespace orvane
