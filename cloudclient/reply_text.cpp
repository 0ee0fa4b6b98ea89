/*
 * Scans API replies as plain text instead of parsing them as JSON. The two extractors cut a
 * message out by finding a word, taking the tail from it and deleting the markup, all through the
 * small search and cut helpers here. The helpers share signed positions with -1 for not found, so
 * a search result can go straight into a cut, which gives a negative position a defined meaning.
 */
#include "reply_text.h"

namespace orvane {

namespace {

constexpr const char* kWhiteSpace = " \t\r\n\v\f";
constexpr const char* kTokenErrorMessage = "JsonWebTokenError";

// The position just past the last character counts as inside, as std::string::find accepts it too.
bool IsPositionInside(const std::string& text, int position) {
    return position >= 0 && static_cast<size_t>(position) <= text.size();
}

} // namespace

int TextFind(const std::string& text, const std::string& what, int start) {
    if (!IsPositionInside(text, start)) {
        return -1;
    }
    const auto found = text.find(what, static_cast<size_t>(start));
    return found == std::string::npos ? -1 : static_cast<int>(found);
}

std::string TextTail(const std::string& text, int position) {
    if (position < 0) {
        return text;
    }
    if (static_cast<size_t>(position) >= text.size()) {
        return {};
    }
    return text.substr(static_cast<size_t>(position));
}

std::string TextMiddle(const std::string& text, int position, int count) {
    if (count < 0) {
        return {};
    }
    const size_t from = position < 0 ? 0 : static_cast<size_t>(position);
    if (from >= text.size()) {
        return {};
    }
    return text.substr(from, static_cast<size_t>(count));
}

std::string TextMiddle(const std::string& text, int position) {
    return TextTail(text, position < 0 ? 0 : position);
}

std::string RemoveAll(std::string text, const std::string& what) {
    // An empty text is found at every position, so the loop below would never end.
    if (what.empty()) {
        return text;
    }
    std::string result;
    result.reserve(text.size());
    size_t position = 0;
    for (size_t found = text.find(what); found != std::string::npos; found = text.find(what, position)) {
        // Only the stretch between matches is copied: removing ab from aabb gives ab, and the
        // newly joined pair stays.
        result.append(text, position, found - position);
        position = found + what.size();
    }
    result.append(text, position, std::string::npos);
    return result;
}

bool TextEquals(const std::string& a, const std::string& b) {
    return a == b;
}

std::string TrimWhiteSpace(const std::string& text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitText(const std::string& text, const std::string& delimiter, int start) {
    std::vector<std::string> pieces;
    int position = start < 0 ? 0 : start;
    // An empty delimiter would be found at every position without moving on.
    if (!delimiter.empty()) {
        // For the text a,b, and a comma the loop yields a and b, and the tail after it adds the
        // empty last piece.
        for (int found = TextFind(text, delimiter, position);
             found >= 0 && static_cast<size_t>(found) < text.size();
             found = TextFind(text, delimiter, position)) {
            pieces.push_back(TextMiddle(text, position, found - position));
            position = found + static_cast<int>(delimiter.size());
        }
    }
    pieces.push_back(TextTail(text, position));
    return pieces;
}

std::string ExtractReplyMessage(const std::string& reply) {
    std::string text = RemoveAll(RemoveAll(reply, "{"), "}");
    // Without a message the search gives -1, and TextTail then keeps the whole reply.
    text = TextTail(text, TextFind(text, "message"));
    text = RemoveAll(RemoveAll(RemoveAll(text, "message"), "\""), ":");
    // This holds only when nothing else follows the message, as in
    // {"message":"JsonWebTokenError"}.
    if (TextEquals(text, kTokenErrorMessage)) {
        return kInvalidKeyMessage;
    }
    return text;
}

std::optional<std::string> ExtractErrorMessage(const std::string& reply) {
    // The closing quote in the pattern keeps a longer word such as errors from matching.
    const int error = TextFind(reply, "error\"");
    if (error < 0) {
        return std::nullopt;
    }
    const int message = TextFind(reply, "message", error);
    if (message < 0) {
        return std::nullopt;
    }
    std::string text = TextTail(reply, message);
    for (const char* markup : {"message", "\"", ":", "}"}) {
        text = RemoveAll(text, markup);
    }
    return text;
}

} // namespace orvane
