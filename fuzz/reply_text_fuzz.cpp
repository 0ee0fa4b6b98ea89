// The text primitives every reply scan is built from (cloudclient/reply_text.h),
// each held to what its header promises. The first byte picks the primitive;
// the next ones give its needle and positions, the rest is the text. Where a
// primitive stands for a plain search, the standard library's own search is
// the yardstick.
#include "cloudclient/reply_text.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::ContainsAnyOf;
using orvane::fuzz::FuzzInput;

// The set handed to the yardstick in CheckTrim, so it has to agree with what TrimWhiteSpace
// strips. These are the six characters that isspace accepts in the C locale.
constexpr const char* kWhiteSpace = " \t\r\n\v\f";

// The values choose the case in the switch below, so reordering them sends stored inputs to other
// checks. PrimitiveCount is the bound for that choice and has to stay last.
enum Primitive : unsigned {
    Find,
    Tail,
    Middle,
    Remove,
    Split,
    Trim,
    ReplyMessage,
    ErrorMessage,
    PrimitiveCount
};

// Brings a position into 0..size, so that substr never throws for it: with size 5, -3 gives 0, 3
// stays 3 and 9 gives 5. The sign is tested before the cast, since a negative int would turn into
// a huge size_t and land at the end instead of the start.
std::size_t Clamped(int position, std::size_t size) {
    return position < 0 ? 0 : std::min(static_cast<std::size_t>(position), size);
}

// Matches each byte at its earliest possible place, which leaves the most room for those that
// follow, so one pass without backtracking is enough. An empty part passes.
bool IsSubsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string::npos) {
            return false;
        }
        // Each byte of the whole may serve once only; without this step "aa" would count as a
        // subsequence of "a".
        ++at;
    }
    return true;
}

void CheckFind(const std::string& text, const std::string& what, int start) {
    const int found = orvane::TextFind(text, what, start);
    int expected = -1;
    // A negative start expects -1 here rather than being clamped to 0 as in the other checks. A
    // start equal to the size is still searched, because an empty needle is found there: "" in
    // "abc" from 3 gives 3.
    if (start >= 0 && static_cast<std::size_t>(start) <= text.size()) {
        const std::size_t at = text.find(what, static_cast<std::size_t>(start));
        expected = at == std::string::npos ? -1 : static_cast<int>(at);
    }
    Check(found == expected, "TextFind finds the first occurrence at or after start, else -1");
}

void CheckTail(const std::string& text, int position) {
    const std::string tail = orvane::TextTail(text, position);
    const std::string expected = position < 0 ? text : text.substr(Clamped(position, text.size()));
    Check(tail == expected, "TextTail is the text from the position, all of it for a negative one");
}

void CheckMiddle(const std::string& text, int position, int count) {
    const std::string middle = orvane::TextMiddle(text, position, count);
    const std::size_t from = Clamped(position, text.size());
    // A negative count has to give an empty text; cast to size_t it would make substr run to the
    // end instead. A count beyond the end is cut short by substr.
    const std::string expected =
        count < 0 ? std::string() : text.substr(from, static_cast<std::size_t>(count));
    Check(middle == expected, "TextMiddle is count characters from the position");
    Check(orvane::TextMiddle(text, position) == text.substr(from),
          "TextMiddle without a count runs to the end");
}

void CheckRemove(const std::string& text, const std::string& what) {
    const std::string result = orvane::RemoveAll(text, what);
    // An empty needle has to leave here, as its size is the divisor of the remainder below.
    if (what.empty() || !Contains(text, what)) {
        Check(result == text, "RemoveAll leaves a text without the needle as it is");
        return;
    }
    Check(result.size() < text.size(), "RemoveAll removes an occurrence that is there");
    // Taking "ab" out of "xabyab" shortens it from 6 to 2, and 4 is a multiple of 2. The result
    // may still contain the needle, since a removal can bring its parts together: "aabb" without
    // its inner "ab" reads "ab".
    Check((text.size() - result.size()) % what.size() == 0, "RemoveAll removes whole occurrences only");
    Check(IsSubsequence(result, text), "RemoveAll only takes bytes away");
}

void CheckSplit(const std::string& text, const std::string& delimiter, int start) {
    const auto pieces = orvane::SplitText(text, delimiter, start);
    Check(!pieces.empty(), "SplitText gives at least one piece");
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Check(Contains(text, pieces[i]), "every piece of a split is part of the text");
        // An empty delimiter is part of every string, so the check can't apply to it.
        Check(delimiter.empty() || !Contains(pieces[i], delimiter), "no piece holds the delimiter");
        // The delimiter goes before every piece but the first, so empty pieces count: "a,b,,c"
        // from 2 has to split into "b", "" and "c" to join to "b,,c" again.
        joined += (i > 0 ? delimiter : std::string()) + pieces[i];
    }
    Check(joined == text.substr(Clamped(start, text.size())),
          "the pieces joined by the delimiter give the text from the start back");
}

void CheckTrim(const std::string& text) {
    Check(orvane::TrimWhiteSpace(text) == orvane::fuzz::Trimmed(text, kWhiteSpace),
          "TrimWhiteSpace drops white space at both ends only");
}

void CheckReplyMessage(const std::string& reply) {
    const std::string message = orvane::ExtractReplyMessage(reply);
    // This fixed message need not be taken from the reply, so the length and markup checks don't
    // apply to it.
    if (message == orvane::kInvalidKeyMessage) {
        return;
    }
    Check(message.size() <= reply.size(), "a reply's message is never longer than the reply");
    Check(!ContainsAnyOf(message, "{}\":"), "a reply's message has lost its braces, quotes and colons");
}

void CheckErrorMessage(const std::string& reply) {
    const auto message = orvane::ExtractErrorMessage(reply);
    const std::size_t error = reply.find("error\"");
    // The order matters: {"message":"x","error":1} expects nothing, as no message follows the
    // error. Looking only from the first error" is enough, because whatever follows a later one
    // follows the first too.
    const bool expected = error != std::string::npos && reply.find("message", error) != std::string::npos;
    Check(message.has_value() == expected, "an error message is read when error\" has a message after it");
    if (message) {
        Check(message->size() <= reply.size(), "an error message is never longer than the reply");
        Check(!ContainsAnyOf(*message, "\":}"), "an error message has lost its quotes, colons and braces");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const unsigned primitive = input.Choice(PrimitiveCount);
    // Needle and both numbers are read for every primitive, used or not, so one input layout
    // serves all of them. The reads stay separate statements because each takes the next bytes,
    // and Rest comes last.
    const std::string needle = input.Text();
    const int position = input.Int16();
    const int count = input.Int16();
    const std::string text = input.Rest();
    switch (primitive) {
    case Find:
        CheckFind(text, needle, position);
        break;
    case Tail:
        CheckTail(text, position);
        break;
    case Middle:
        CheckMiddle(text, position, count);
        break;
    case Remove:
        CheckRemove(text, needle);
        break;
    case Split:
        CheckSplit(text, needle, position);
        break;
    case Trim:
        CheckTrim(text);
        break;
    case ReplyMessage:
        CheckReplyMessage(text);
        break;
    default:
        CheckErrorMessage(text);
        break;
    }
    return 0;
}
