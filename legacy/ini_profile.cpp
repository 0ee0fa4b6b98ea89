/*
 * Keeps an INI file as a list of lines, each with its text and its own line ending, so that an
 * edit touches the lines it concerns and the rest goes back as it was read. Lookups scan those
 * lines afresh on each call, and no index has to follow an edit. Loading reads the whole file and
 * splits it; saving writes a temporary file beside the target, flushes it and renames it into
 * place. To change a file, load it with LoadIniDocumentForEdit, check names and values with the
 * CanStore functions, edit, then call SaveIniDocument.
 */
#include "legacy/ini_profile.h"

#include "platform/file_descriptor.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

// Also the mode of every temporary file until fchmod, so the contents of a restricted file are not
// readable by others while they are being written.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kPermissionBits = 07777;
constexpr int kTempNameAttempts = 16;
constexpr std::size_t kReadChunk = 65536;
constexpr std::string_view kBlanks = " \t";
constexpr const char* kCutLineEnd = "\r";
constexpr const char* kCrLf = "\r\n";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// A value enclosed in one pair of these reads without them.
constexpr std::string_view kValueQuotes = "\"'";
constexpr std::size_t kQuotePairLength = 2;

// Strips blanks and tabs only. The result points into the argument's characters, so it is valid
// only as long as they are.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Independent of the locale. Bytes of multi-byte UTF-8 characters pass unchanged, so letters
// outside ASCII match only in the same case.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Only a whole line can be a comment: in "a=1 ; x" the value is "1 ; x".
bool IsComment(std::string_view line) {
    const auto trimmed = Trim(line);
    return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

bool IsBlank(std::string_view line) {
    return Trim(line).empty();
}

// The section a header line names; nullopt for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    const auto inside = trimmed.substr(1);
    // Without a ']' find gives npos and the rest of the line is the name, so "[Main" names Main.
    // Text after the ']' is ignored. "[]" gives an empty name, not nullopt, and so still ends the
    // section above it.
    return Trim(inside.substr(0, inside.find(']')));
}

// Both views point into the parsed line and dangle once that line is changed or erased.
struct KeyLine {
    std::string_view name;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    // Tested before the '=' is looked for, so that ";a=1" and "[a=b]" are not taken for keys.
    if (IsComment(line) || HeaderName(line)) {
        return std::nullopt;
    }
    // The first '=' splits the line, so a value may hold more of them: "url=a=b" is the key url
    // with the value "a=b".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty()) {
        return std::nullopt;
    }
    return KeyLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// The value as the profile functions hand it out: one pair of matching
// quotes around the whole of it dropped.
std::string_view WithoutEnclosingQuotes(std::string_view value) {
    // The length test keeps a lone quote, which is both front and back of its text, from counting
    // as a pair. "'a'" gives a, while a value with two different quotes at its ends stays whole.
    if (value.size() >= kQuotePairLength && value.front() == value.back() &&
        kValueQuotes.find(value.front()) != std::string_view::npos) {
        return value.substr(1, value.size() - kQuotePairLength);
    }
    return value;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// An empty file gives an empty string, a failure nullopt. The flag is set only when the path leads
// to no file, which lets an edit tell a file to be created from one that could not be read.
std::optional<std::string> ReadWholeFile(const std::string& path, bool& missing) {
    missing = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT || errno == ENOTDIR;
        return std::nullopt;
    }
    std::string bytes;
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

// A link is followed so that the file it points at is replaced, not the link.
std::string TargetOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // With a null buffer realpath allocates the result, which must be freed here. It resolves
        // a whole chain of links at once.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            std::string target = resolved;
            free(resolved);
            return target;
        }
    }
    return path;
}

// "a/b.ini" gives "a", "/b.ini" gives "/" and "b.ini" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name lies in the target's own folder because rename cannot cross file systems. The process
// id separates processes and the atomic counter separates threads and successive saves.
std::string TempPathBeside(const std::string& path, int attempt) {
    static std::atomic<unsigned> counter{0};
    // Short, so that a file name near the length limit still gets one.
    return FolderOf(path) + "/.ini-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(attempt);
}

int CreateTempFile(const std::string& target, std::string& tempPath) {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        tempPath = TempPathBeside(target, attempt);
        // O_EXCL makes an existing name fail with EEXIST instead of opening that file; only then
        // is another name tried. Other errors, such as a missing folder, would recur and are
        // returned at once.
        const int fd =
            open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Best effort: the new file is already in place, so a failure here is not reported.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument document;
    // Taken off before splitting, since a header on the first line would otherwise not begin with
    // '['. Serialize puts it back.
    if (bytes.starts_with(kUtf8ByteOrderMark)) {
        document.byteOrderMark_ = kUtf8ByteOrderMark;
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
    }
    // The first line that ends in LF decides the ending of lines added later; existing lines keep
    // their own. "a=1\r\nb=2" gives two lines, the second with no ending, and added lines get CR
    // LF.
    bool newlineKnown = false;
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        Line line;
        if (lf == std::string_view::npos) {
            // A file cut after the CR of its last CR LF: that CR ends the
            // line, it is no part of a value.
            const bool cutLineEnd = bytes.back() == '\r';
            line.text = std::string(bytes.substr(0, bytes.size() - (cutLineEnd ? 1 : 0)));
            line.ending = cutLineEnd ? kCutLineEnd : "";
            bytes = {};
        } else {
            const bool crlf = lf > 0 && bytes[lf - 1] == '\r';
            line.text = std::string(bytes.substr(0, crlf ? lf - 1 : lf));
            line.ending = crlf ? "\r\n" : "\n";
            bytes.remove_prefix(lf + 1);
            if (!newlineKnown) {
                document.newline_ = line.ending;
                newlineKnown = true;
            }
        }
        document.lines_.push_back(std::move(line));
    }
    return document;
}

std::string IniDocument::Serialize() const {
    std::string bytes = byteOrderMark_;
    for (const auto& line : lines_) {
        bytes += line.text;
        bytes += line.ending;
    }
    return bytes;
}

// The range is half-open and starts below the header, so the header is at first - 1. For the lines
// "[A]", "x=1", "[B]", A is {1, 2} and B the empty {3, 3}. The first section of a name wins, and
// lines above the first header belong to none.
std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = HeaderName(lines_[i].text);
        if (!name || !SameName(*name, section)) {
            continue;
        }
        std::size_t end = i + 1;
        while (end < lines_.size() && !HeaderName(lines_[end].text)) {
            ++end;
        }
        return Range{i + 1, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::FindKey(const Range& range, std::string_view key) const {
    for (std::size_t i = range.first; i < range.end; ++i) {
        const auto parsed = ParseKeyLine(lines_[i].text);
        if (parsed && SameName(parsed->name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
    const auto range = FindSection(section);
    if (!range) {
        return std::nullopt;
    }
    const auto at = FindKey(*range, key);
    if (!at) {
        return std::nullopt;
    }
    // FindKey returns only lines that ParseKeyLine accepts, so the result can be dereferenced
    // unchecked.
    return std::string(WithoutEnclosingQuotes(ParseKeyLine(lines_[*at].text)->value));
}

bool IniDocument::HasSection(std::string_view section) const {
    return FindSection(section).has_value();
}

// Nullopt means no such section, an empty list one without content. Unlike Value, this leaves
// enclosing quotes on, so lines handed to AppendSection keep them.
std::optional<std::vector<std::string>> IniDocument::SectionLines(std::string_view section) const {
    const auto range = FindSection(section);
    if (!range) {
        return std::nullopt;
    }
    std::vector<std::string> result;
    for (std::size_t i = range->first; i < range->end; ++i) {
        const auto& text = lines_[i].text;
        if (IsBlank(text) || IsComment(text)) {
            continue;
        }
        if (const auto parsed = ParseKeyLine(text)) {
            result.push_back(std::string(parsed->name) + "=" + std::string(parsed->value));
        } else {
            result.emplace_back(Trim(text));
        }
    }
    return result;
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& line : lines_) {
        if (const auto name = HeaderName(line.text)) {
            names.emplace_back(*name);
        }
    }
    return names;
}

// Called on a line before another is put after it: without a line feed the two would run together
// in the file. A line that already has one keeps its ending.
void IniDocument::EndWithLineFeed(Line& line) const {
    if (line.ending.empty()) {
        line.ending = newline_;
    } else if (line.ending == kCutLineEnd) {
        line.ending = kCrLf;
    }
}

void IniDocument::TerminateLastLine() {
    if (!lines_.empty()) {
        EndWithLineFeed(lines_.back());
    }
}

void IniDocument::InsertLine(std::size_t at, std::string text) {
    if (at > 0) {
        EndWithLineFeed(lines_[at - 1]);
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), newline_});
}

// Stores the text unchecked: a line break in it would become separate lines at the next Parse.
void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    const auto range = FindSection(section);
    if (!range) {
        AppendSection(section, {std::string(Trim(key)) + "=" + std::string(value)});
        return;
    }
    if (const auto at = FindKey(*range, key)) {
        // Keep the key's spelling and the blanks on both sides of its '='.
        auto& text = lines_[*at].text;
        const auto equals = text.find('=');
        // For "Key =  old" the text up to "old" is kept and the new value follows, giving "Key =
        // new". When only blanks follow the '=', npos is returned and the whole line is kept as
        // the prefix.
        const auto valueStart = text.find_first_not_of(kBlanks, equals + 1);
        text =
            text.substr(0, valueStart == std::string::npos ? text.size() : valueStart) + std::string(value);
        return;
    }
    std::size_t after = range->first; // right below the header
    // Finds the place after the last line that is not blank, so blank lines before the next header
    // stay below the new key. With "[A]", "x=1", "", "[B]" the key goes in at index 2.
    for (std::size_t i = range->first; i < range->end; ++i) {
        if (!IsBlank(lines_[i].text)) {
            after = i + 1;
        }
    }
    InsertLine(after, std::string(Trim(key)) + "=" + std::string(value));
}

void IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    const auto range = FindSection(section);
    if (!range) {
        return;
    }
    // Runs backwards so that an erase does not shift the lines still to be visited. Every
    // duplicate must go, or the next one would become the value that FindKey finds.
    for (std::size_t i = range->end; i-- > range->first;) {
        const auto parsed = ParseKeyLine(lines_[i].text);
        if (parsed && SameName(parsed->name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void IniDocument::RemoveSection(std::string_view section) {
    // FindSection gives the first match only, so the search repeats until none is left. Each pass
    // erases the header too, which is what ends the loop.
    while (const auto range = FindSection(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                     lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
    }
}

// Does not look for an existing section of that name; lookups would still find the earlier one.
void IniDocument::AppendSection(std::string_view section, const std::vector<std::string>& lines) {
    TerminateLastLine();
    lines_.push_back(Line{"[" + std::string(Trim(section)) + "]", newline_});
    for (const auto& text : lines) {
        lines_.push_back(Line{text, newline_});
    }
}

bool SameIniName(std::string_view a, std::string_view b) {
    return SameName(a, b);
}

// HeaderName stops at the first ']', so "a]b" would read back as "a".
bool CanStoreSectionName(std::string_view section) {
    return !HasLineBreak(section) && section.find(']') == std::string_view::npos;
}

// A name that begins with ';', '#' or '[' would turn its line into a comment or a header, and a
// '=' would move the split between name and value.
bool CanStoreKeyName(std::string_view key) {
    const auto trimmed = Trim(key);
    return !trimmed.empty() && !HasLineBreak(key) && key.find('=') == std::string_view::npos &&
           trimmed.front() != ';' && trimmed.front() != '#' && trimmed.front() != '[';
}

bool CanStoreValue(std::string_view value) {
    return !HasLineBreak(value);
}

// For reading only. A file that could not be read looks empty here, and saving that document would
// replace its contents.
IniDocument LoadIniDocument(const std::string& path) {
    bool missing = false;
    const auto bytes = path.empty() ? std::nullopt : ReadWholeFile(path, missing);
    return bytes ? IniDocument::Parse(*bytes) : IniDocument{};
}

std::optional<IniDocument> LoadIniDocumentForEdit(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    bool missing = false;
    const auto bytes = ReadWholeFile(path, missing);
    if (bytes) {
        return IniDocument::Parse(*bytes);
    }
    // A missing file starts as an empty document, so the first write creates it. Any other failure
    // gives nullopt, which stops the caller from overwriting contents it never saw.
    if (missing) {
        return IniDocument{};
    }
    return std::nullopt;
}

bool SaveIniDocument(const std::string& path, const IniDocument& document) {
    if (path.empty()) {
        return false;
    }
    const std::string target = TargetOf(path);
    struct stat existing {};
    // The rename puts a new file in the old one's place, so the old permission bits have to be
    // carried over by hand.
    const mode_t mode =
        stat(target.c_str(), &existing) == 0 ? (existing.st_mode & kPermissionBits) : kNewFileMode;

    std::string tempPath;
    const int fd = CreateTempFile(target, tempPath);
    if (fd < 0) {
        return false;
    }
    // fchmod rather than the open mode: the umask must not change the bits.
    const bool complete = fchmod(fd, mode) == 0 && WriteAll(fd, document.Serialize()) && fsync(fd) == 0;
    // Closed even after a failure, so the descriptor does not leak. The result counts because some
    // file systems report a write error only here.
    const bool closed = close(fd) == 0;
    // Until the rename succeeds the old file is untouched, so removing the temporary file undoes
    // everything.
    if (!complete || !closed || rename(tempPath.c_str(), target.c_str()) != 0) {
        unlink(tempPath.c_str());
        return false;
    }
    // Makes the rename itself survive a power loss.
    SyncFolder(FolderOf(target));
    return true;
}

} // namespace orvane
