/*
 * Checks the string helpers that pull a readable message out of a service reply, and the two
 * extractors that apply such steps to JSON text without parsing it. Every test passes literals to
 * free functions and compares the results, so no state is shared and the tests can run in any
 * order. Positions are signed, which is why negative and past-the-end values are tried throughout;
 * a failed search gives -1.
 */
#include "cloudclient/reply_text.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct FindCase {
    std::string text, what;
    int start, expected;
};

TEST(ReplyText, FindHonoursStartAndBounds) {
    // Results count from the beginning of the text, not from start: "bc" sought in "abcabc" from 2
    // skips the match at 1 and gives 4. A start of -1 finds nothing even though "a" is there, so a
    // negative start is not moved to 0 as TextTail does.
    const FindCase cases[] = {
        {"abcabc", "c", 0, 2}, {"abcabc", "c", 3, 5}, {"abcabc", "bc", 2, 4}, {"abc", "x", 0, -1},
        {"abc", "a", -1, -1},  {"abc", "a", 4, -1},   {"abc", "c", 3, -1},    {"", "a", 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextFind(c.text, c.what, c.start), c.expected)
            << c.text << " / " << c.what << " @" << c.start;
    }
}

TEST(ReplyText, TailAndMiddleClampPositions) {
    EXPECT_EQ(TextTail("hello", -5), "hello");
    EXPECT_EQ(TextTail("hello", 2), "llo");
    EXPECT_EQ(TextTail("hello", 5), "");
    EXPECT_EQ(TextTail("hello", 9), "");
    // The negative start becomes 0 but the count stays 3, so the result is "hel" and not "h".
    EXPECT_EQ(TextMiddle("hello", -2, 3), "hel");
    EXPECT_EQ(TextMiddle("hello", 1, -1), "");
    EXPECT_EQ(TextMiddle("hello", 3, 10), "lo");
    EXPECT_EQ(TextMiddle("hello", 7, 2), "");
    // With no count given, the rest of the text is taken.
    EXPECT_EQ(TextMiddle("hello", -3), "hello");
}

TEST(ReplyText, RemoveAllDoesNotRescanWhatWasJoined) {
    EXPECT_EQ(RemoveAll("a}b}}c}", "}"), "abc");
    // Matches are consumed from the left without overlap: the first two letters go and the single
    // one left no longer matches.
    EXPECT_EQ(RemoveAll("aaa", "aa"), "a");
    // Removing the inner word joins "mes" and "sage" into a new occurrence,
    // which stays.
    EXPECT_EQ(RemoveAll("mesmessagesage", "message"), "message");
    EXPECT_EQ(RemoveAll("unchanged", ""), "unchanged");
}

TEST(ReplyText, EqualityIsExactAndTrimTakesAllWhiteSpace) {
    EXPECT_TRUE(TextEquals("JsonWebTokenError", "JsonWebTokenError"));
    EXPECT_FALSE(TextEquals("JsonWebTokenError", "jsonwebtokenerror"));
    EXPECT_FALSE(TextEquals("abc", "abc "));
    EXPECT_EQ(TrimWhiteSpace(" \t\r\n /tmp/my job.ps \r\n"), "/tmp/my job.ps");
    EXPECT_EQ(TrimWhiteSpace(" \t "), "");
}

struct SplitCase {
    std::string text, delimiter;
    int start;
    std::vector<std::string> pieces;
};

TEST(ReplyText, SplitTextPieces) {
    // The number of pieces is the number of delimiters found from start on, plus one. The list is
    // therefore not empty even for empty text or a start past the end, and "a,b,,c" keeps its
    // empty third piece.
    const SplitCase cases[] = {
        {"one},{two", "},{", 0, {"one", "two"}},
        {"one},", "},", 0, {"one", ""}},
        {"", "x", 0, {""}},
        {"a,b,,c", ",", 0, {"a", "b", "", "c"}},
        {",a", ",", 0, {"", "a"}},
        {"a,b,c", ",", 2, {"b", "c"}},
        {"a,b", ",", 10, {""}},
        {"no delimiter", "},{", 0, {"no delimiter"}},
        {"abc", "", 0, {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitText(c.text, c.delimiter, c.start), c.pieces)
            << "'" << c.text << "' at '" << c.delimiter << "'";
    }
}

TEST(ReplyText, ExtractReplyMessageCases) {
    // The cleaning also strips colons inside the value, which turns "10:30" into "1030".
    const std::pair<std::string, std::string> cases[] = {
        {R"({"name":"JsonWebTokenError","message":"JsonWebTokenError"})", kInvalidKeyMessage},
        {R"({"message":"JsonWebTokenError"})", kInvalidKeyMessage},
        {R"({"error":{"message":"Account suspended"}})", "Account suspended"},
        // No "message": the whole reply without braces, quotes and colons.
        {R"({"status":"fail","code":"E1"})", "statusfail,codeE1"},
        // Only the exact token error is mapped.
        {R"({"message":"jsonwebtokenerror"})", "jsonwebtokenerror"},
        {R"({"message":"JsonWebTokenError "})", "JsonWebTokenError "},
        {R"({"message":"Retry at 10:30"})", "Retry at 1030"},
        {"", ""},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(ExtractReplyMessage(reply), expected) << reply;
    }
}

TEST(ReplyText, ErrorMessageNeedsErrorThenMessage) {
    EXPECT_EQ(ExtractErrorMessage(R"({"error":{"message":"Account not found"}})"), "Account not found");
    // The message need not be inside the error object; it only has to come later in the text. In
    // the next case it comes first, so there is no result.
    EXPECT_EQ(ExtractErrorMessage(R"({"error":"x","detail":{"message":"a: b"}})"), "a b");
    EXPECT_EQ(ExtractErrorMessage(R"({"message":"first","error":"none"})"), std::nullopt);
    EXPECT_EQ(ExtractErrorMessage(R"({"Error":"x","message":"y"})"), std::nullopt);
    EXPECT_EQ(ExtractErrorMessage(""), std::nullopt);
}

} // namespace
} // namespace orvane
