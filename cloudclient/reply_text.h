#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The primitives with which every reply of the cloud API is scanned as text.
// Positions are signed: -1 means "not found" throughout.

// Position of the first `what` at or after `start`; -1 when there is none or
// `start` is negative or beyond the text.
int TextFind(const std::string& text, const std::string& what, int start = 0);

// The text from `position` to the end; a negative position means the whole text.
std::string TextTail(const std::string& text, int position);

// `count` characters from `position`; a negative position counts as 0, a
// negative count gives "".
std::string TextMiddle(const std::string& text, int position, int count);

// The text from `position` to the end, with a negative position counting as 0.
std::string TextMiddle(const std::string& text, int position);

// Deletes every occurrence of `what`, left to right, without rescanning.
std::string RemoveAll(std::string text, const std::string& what);

// Exact, case-sensitive comparison of whole texts.
bool TextEquals(const std::string& a, const std::string& b);

// `text` without leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string TrimWhiteSpace(const std::string& text);

// The pieces of `text` between `delimiter`s, scanning from `start`. There is
// always at least one piece; a text ending in the delimiter gives an empty
// last piece.
std::vector<std::string> SplitText(const std::string& text, const std::string& delimiter, int start = 0);

// The text to show for an error reply: braces dropped, the tail from the
// first "message" without "message", quotes and colons; "JsonWebTokenError"
// becomes the invalid-key message.
std::string ExtractReplyMessage(const std::string& reply);

// The message of an error reply: when the reply names `error"` and, at or
// after it, "message", the text from that "message" on without the words
// "message", quotes, colons and closing braces; nullopt otherwise.
std::optional<std::string> ExtractErrorMessage(const std::string& reply);

inline constexpr const char* kInvalidKeyMessage = "Invalid key. Please check your key and try again";

} // namespace orvane
