#include "faxservice/sendfax_reply.h"

#include <cctype>
#include <sstream>

namespace orvane {

namespace {

constexpr std::string_view kQueuedMarker = "request id is ";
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

std::string DigitsAt(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    return text.substr(at, end - at);
}

// The job of one "request id is N (group id G) ..." line, if it is one.
std::optional<QueuedFax> QueuedFaxOf(const std::string& line) {
    if (line.rfind(kQueuedMarker, 0) != 0) {
        return std::nullopt;
    }
    QueuedFax fax{DigitsAt(line, kQueuedMarker.size()), ""};
    const std::size_t group = line.find(kGroupMarker);
    if (group != std::string::npos) {
        fax.groupId = DigitsAt(line, group + kGroupMarker.size());
    }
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
    const std::size_t end = output.find(kNullDestinationEnd, from);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return output.substr(from, end - from);
}

std::vector<TaggedFax> TaggedFaxes(const std::string& faxstatOutput) {
    constexpr char kColumnEnd = '|';
    std::vector<TaggedFax> faxes;
    for (const std::string& line : Lines(faxstatOutput)) {
        const std::size_t afterId = line.find(kColumnEnd);
        const std::size_t afterGroup =
            afterId == std::string::npos ? afterId : line.find(kColumnEnd, afterId + 1);
        const std::size_t afterTag =
            afterGroup == std::string::npos ? afterGroup : line.find(kColumnEnd, afterGroup + 1);
        if (afterTag == std::string::npos) {
            continue;
        }
        TaggedFax fax{line.substr(0, afterId), line.substr(afterId + 1, afterGroup - afterId - 1),
                      line.substr(afterGroup + 1, afterTag - afterGroup - 1), line.substr(afterTag + 1)};
        if (!fax.jobId.empty() && DigitsAt(fax.jobId, 0) == fax.jobId) {
            faxes.push_back(std::move(fax));
        }
    }
    return faxes;
}

std::string FailureText(const std::string& output) {
    std::string text;
    for (const std::string& line : Lines(output)) {
        if (line.empty() || QueuedFaxOf(line)) {
            continue;
        }
        text += (text.empty() ? "" : "; ") + line;
    }
    return text.empty() ? "sendfax gave no reason" : text;
}

} // namespace orvane
