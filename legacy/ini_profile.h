#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The text of a Windows-style INI file, kept line by line so that an edit
// changes only the lines it is about: comments (';' or '#'), blank lines,
// foreign lines, odd spacing and the file's line ends stay byte for byte.
//
// Reading rules: lines end at LF, a CR before it belonging to the line end,
// as does a CR that ends the file. A line whose first non-blank character is
// '[' starts a section named by the text up to ']' (or the end of the line),
// trimmed. A line with '=' and a non-blank name before it is a key: name
// and value are the texts before and after the first '=', with blanks and
// tabs trimmed from both ends. Section and key names match without regard
// to ASCII case; the first section of a name and the first key of a name in
// it count. Lines before the first section belong to no section. Any bytes
// are accepted; what fits none of these forms is a foreign line.
//
// As the Windows profile functions read such files (and other programs
// write them so): a UTF-8 byte-order mark at the start is no part of the
// first line (and is written back before it), and a value enclosed in one
// pair of double or single quotes reads without that pair (`k="a b"` reads
// a b; `k="a` and `k=a"` keep theirs). Section lines keep values as they
// stand.
class IniDocument {
public:
    IniDocument() = default;
    static IniDocument Parse(std::string_view bytes);
    std::string Serialize() const;

    // The value of the first key of that name in the first section of that
    // name; nullopt when either is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    // The non-blank, non-comment lines of the first section of that name in
    // file order, a key line as "name=value"; nullopt without the section.
    std::optional<std::vector<std::string>> SectionLines(std::string_view section) const;
    // Every section name in file order.
    std::vector<std::string> SectionNames() const;

    // An existing key keeps its line, its spelling and the blanks around
    // its '=' and takes the new value; a new key goes after the last
    // non-blank line of its section; a missing section is added at the end.
    // The caller checks the names and value with the Can* functions below.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    // Removes every key of that name in the first section of that name.
    void RemoveKey(std::string_view section, std::string_view key);
    // Removes every section of that name with all its lines.
    void RemoveSection(std::string_view section);
    // Adds "[section]" and the lines at the end of the file.
    void AppendSection(std::string_view section, const std::vector<std::string>& lines);

private:
    struct Line {
        std::string text;
        std::string ending; // "\n", "\r\n"; for a last line "" or the "\r" of a cut "\r\n"
    };
    struct Range {
        std::size_t first; // the first line after the section's header
        std::size_t end;   // the next header, or the number of lines
    };

    std::optional<Range> FindSection(std::string_view section) const;
    std::optional<std::size_t> FindKey(const Range& range, std::string_view key) const;
    void InsertLine(std::size_t at, std::string text);
    // Gives a line that another line is to follow a whole line end.
    void EndWithLineFeed(Line& line) const;
    void TerminateLastLine();

    std::vector<Line> lines_;
    std::string newline_ = "\n"; // the line end of new lines: the file's own
    std::string byteOrderMark_;  // the file's own, kept in front of its first line
};

// Names and values that one INI line can carry and read back as written:
// no line breaks anywhere, no '=' in a key name, no ']' in a section name,
// a key name that is not blank and does not start like a comment or header.
// Whether two section or key names are the same: blanks around them do
// not count, nor ASCII letter case.
bool SameIniName(std::string_view a, std::string_view b);

bool CanStoreSectionName(std::string_view section);
bool CanStoreKeyName(std::string_view key);
bool CanStoreValue(std::string_view value);

// The document at `path`. A missing or unreadable file gives an empty one.
IniDocument LoadIniDocument(const std::string& path);
// For an edit: the document, an empty one for a missing file, nullopt when
// the file exists but cannot be read (writing it would lose it).
std::optional<IniDocument> LoadIniDocumentForEdit(const std::string& path);
// Replaces the file at `path` (through a symbolic link, its target) with the
// document: written to a new file in the same folder, flushed to disk, then
// renamed over the old one, so a crash leaves the old or the new file and
// never a part. The file keeps its permission bits; a new file is readable
// and writable by its owner only. False when anything fails; the old file
// is then untouched.
bool SaveIniDocument(const std::string& path, const IniDocument& document);

} // namespace orvane
