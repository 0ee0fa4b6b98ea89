/*
 * Reads what sendfax and faxstat print by matching fixed phrases and '|' columns. The functions
 * that work line by line share Lines, which takes off the line ends; ServerUnavailable and
 * NullDestination search the whole output instead. Text that does not match is passed over without
 * an error, so an empty list means only that nothing was recognised. QueuedFaxes and FailureText
 * share QueuedFaxOf, so a line told as a job is not also told as a failure. Nothing is kept
 * between calls, so the same output can be given to several functions in any order.
 */
#include "faxservice/sendfax_reply.h"

#include <cctype>
#include <optional>
#include <sstream>

namespace orvane {

namespace {

constexpr std::string_view kQueuedMarker = "request id is ";
constexpr char kFaxstatColumnEnd = '|';
constexpr std::string_view kGroupMarker = "(group id ";
constexpr std::string_view kNullDestinationMarker = "Null destination for \"";
constexpr std::string_view kNullDestinationEnd = "\".";
// HylaFAX's protocol answer for a command it will never take.
constexpr std::string_view kPermanentRefusalCode = "500 ";
constexpr const char* kQuoteMarks = "'\"";
// The quoted command ends at its closing quote or at the colon before the
// server's words.
constexpr const char* kQuotedTextEnds = "'\":";
// The texts with which sendfax says that the server cannot take jobs now.
constexpr std::string_view kUnavailableMarkers[] = {"Can not reach service", "getaddrinfo failed",
                                                    "Unable to open scheduler FIFO"};

std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        // faxstat ends its job lines with CR LF, its other lines with LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Stops at the first other character and gives "" when there is no digit. `at` must not lie beyond
// the end of `text`, or substr throws.
std::string DigitsAt(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    return text.substr(at, end - at);
}

// The job of one "request id is N (group id G) ..." line, if it is one.
std::optional<QueuedFax> QueuedFaxOf(const std::string& line) {
    // With a start of 0 rfind tests the beginning of the line only, so the phrase further in does
    // not count.
    if (line.rfind(kQueuedMarker, 0) != 0) {
        return std::nullopt;
    }
    QueuedFax fax{DigitsAt(line, kQueuedMarker.size()), ""};
    const std::size_t group = line.find(kGroupMarker);
    if (group != std::string::npos) {
        fax.groupId = DigitsAt(line, group + kGroupMarker.size());
    }
    // Without a job id the line is no job, and FailureText then reports it; a missing group id is
    // accepted and stays empty.
    if (fax.jobId.empty()) {
        return std::nullopt;
    }
    return fax;
}

} // namespace

std::vector<QueuedFax> QueuedFaxes(const std::string& output) {
    std::vector<QueuedFax> faxes;
    for (const std::string& line : Lines(output)) {
        if (auto fax = QueuedFaxOf(line)) {
            faxes.push_back(*fax);
        }
    }
    return faxes;
}

bool ServerUnavailable(const std::string& output) {
    for (const std::string_view marker : kUnavailableMarkers) {
        if (output.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> PermanentlyRefusedTexts(const std::string& output) {
    std::vector<std::string> quoted;
    for (const std::string& line : Lines(output)) {
        if (line.compare(0, kPermanentRefusalCode.size(), kPermanentRefusalCode) != 0) {
            continue;
        }
        std::size_t from = kPermanentRefusalCode.size();
        // Steps over one opening quote mark, which would otherwise end the text at once: 500
        // '0301": gives 0301. A line with no closing mark or colon gives all that is left of it.
        if (from < line.size() && std::string_view(kQuoteMarks).find(line[from]) != std::string_view::npos) {
            ++from;
        }
        const std::size_t end = line.find_first_of(kQuotedTextEnds, from);
        quoted.push_back(line.substr(from, end == std::string::npos ? std::string::npos : end - from));
    }
    return quoted;
}

std::optional<std::string> NullDestination(const std::string& output) {
    const std::size_t start = output.find(kNullDestinationMarker);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t from = start + kNullDestinationMarker.size();
    // Both phrases must be there: Null destination for "#". gives #, and output that stops before
    // the closing quote and full stop gives nullopt.
    const std::size_t end = output.find(kNullDestinationEnd, from);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return output.substr(from, end - from);
}

std::vector<TaggedFax> TaggedFaxes(const std::string& faxstatOutput) {
    std::vector<TaggedFax> faxes;
    for (const std::string& line : Lines(faxstatOutput)) {
        const std::size_t afterId = line.find(kFaxstatColumnEnd);
        // Each search runs only if the one before it found a separator: npos + 1 wraps to 0 and
        // would start again at the beginning of the line.
        const std::size_t afterGroup =
            afterId == std::string::npos ? afterId : line.find(kFaxstatColumnEnd, afterId + 1);
        const std::size_t afterTag =
            afterGroup == std::string::npos ? afterGroup : line.find(kFaxstatColumnEnd, afterGroup + 1);
        if (afterTag == std::string::npos) {
            continue;
        }
        TaggedFax fax{line.substr(0, afterId), line.substr(afterId + 1, afterGroup - afterId - 1),
                      line.substr(afterGroup + 1, afterTag - afterGroup - 1), line.substr(afterTag + 1)};
        // The id must be digits throughout, which drops a header that has enough columns.
        if (!fax.jobId.empty() && DigitsAt(fax.jobId, 0) == fax.jobId) {
            faxes.push_back(std::move(fax));
        }
    }
    return faxes;
}

namespace {

constexpr char kDoneState = 'D';
constexpr char kFailedState = 'F';
// Must equal kStatusColumn, since FollowColumns puts the status right after this many columns and
// ListedFaxes picks them by the enum.
constexpr std::size_t kFollowColumnsBeforeStatus = 5;
enum FollowColumn { kJobIdColumn, kTagColumn, kStateColumn, kPagesColumn, kDialsColumn, kStatusColumn };

// faxstat pads its columns with blanks.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The columns of one line before the status, and the status (which may
// hold the separator) as the rest; nullopt for a line with fewer columns.
std::optional<std::vector<std::string>> FollowColumns(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    while (columns.size() < kFollowColumnsBeforeStatus) {
        const std::size_t end = line.find(kFaxstatColumnEnd, start);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        columns.push_back(Trimmed(line.substr(start, end - start)));
        start = end + 1;
    }
    // A line that ends with the fifth separator still counts, with an empty status. In
    // "12|t1|F|1:2|7:12|Busy|x" the status is "Busy|x".
    columns.push_back(Trimmed(line.substr(start)));
    return columns;
}

} // namespace

std::vector<ListedFax> ListedFaxes(const std::string& faxstatOutput) {
    std::vector<ListedFax> faxes;
    for (const std::string& line : Lines(faxstatOutput)) {
        const auto columns = FollowColumns(line);
        // A header's first column is no number, nor is its state one letter.
        if (!columns) {
            continue;
        }
        const std::vector<std::string>& column = *columns;
        const std::string& jobId = column[kJobIdColumn];
        // The length test also makes sure that the state has a character to read below.
        if (jobId.empty() || DigitsAt(jobId, 0) != jobId || column[kStateColumn].size() != 1) {
            continue;
        }
        faxes.push_back({jobId, column[kTagColumn], column[kStateColumn][0], column[kPagesColumn],
                         column[kDialsColumn], column[kStatusColumn]});
    }
    return faxes;
}

bool IsFinalFaxState(char state) {
    return state == kDoneState || state == kFailedState;
}

bool IsSentFaxState(char state) {
    return state == kDoneState;
}

std::string FailureText(const std::string& output) {
    std::string text;
    for (const std::string& line : Lines(output)) {
        // Blank lines and queued jobs are left out, so output of nothing else gives the fixed text
        // at the end.
        if (line.empty() || QueuedFaxOf(line)) {
            continue;
        }
        text += (text.empty() ? "" : "; ") + line;
    }
    return text.empty() ? "sendfax gave no reason" : text;
}

} // namespace orvane
