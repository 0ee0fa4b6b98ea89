// The version scan and comparison of the updater, on reply texts as the
// service sends them and as it might.

#include "updater/auto_updater.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct ParseCase {
    const char* text;
    VersionNumber expected;
};

TEST(ParseVersionTest, ReadsUpToFourNumbersLikeFormattedInput) {
    const ParseCase cases[] = {
        {"1.0.11", {1, 0, 11, 0}},  {"1.0.11.7", {1, 0, 11, 7}}, {" 2.3.4.5.6", {2, 3, 4, 5}},
        {"1. 2. 3", {1, 2, 3, 0}},                              // blanks before a number are skipped
        {"1 .2.3", {1, 0, 0, 0}},                               // but not before a point
        {"3.x.5", {3, 0, 0, 0}},                                // reading stops at the first misfit
        {"4.1-beta", {4, 1, 0, 0}}, {"-1.+2.3", {-1, 2, 3, 0}}, // signs, as %d takes them
        {"latest", {0, 0, 0, 0}},   {"", {0, 0, 0, 0}},          {"99999999999.1", {2147483647, 1, 0, 0}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const VersionNumber parsed = ParseVersion(c.text);
        EXPECT_EQ(parsed.major, c.expected.major);
        EXPECT_EQ(parsed.minor, c.expected.minor);
        EXPECT_EQ(parsed.build, c.expected.build);
        EXPECT_EQ(parsed.revision, c.expected.revision);
    }
}

// expected is 1 for a newer reply, 0 for an equal or older one, and kVersionMemberMissing when no
// value is found under the key.
struct NewerCase {
    const char* name;
    std::string reply;
    std::string installed;
    int expected;
};

// The value is pasted in unescaped, so it must hold no quote or backslash. The digits of updatedAt
// follow it on purpose of the cases "latest" and "": a scan that ran on past the value would read
// 2026 and answer 1 instead of 0.
std::string InfoReply(const std::string& value) {
    return R"({"print_driver_version":{"value":")" + value +
           R"(","updatedAt":"2026-11-30T12:00:00Z"},"status":"ok"})";
}

// The first part that differs decides: 1.0.99 against 1.1.0 gives 0 because minor 0 is below 1,
// and build 99 no longer counts. A bare number 2 reads as 2.0.0 and so beats 1.0.10.
// CheckForUpdate reports an update only on exactly 1, so a missing member ends there as UpToDate.
TEST(IsNewerVersionTest, ComparesMajorMinorAndBuildOfTheReplyWithTheInstalledVersion) {
    const NewerCase cases[] = {
        {"equal", InfoReply("1.0.10"), "1.0.10", 0},
        {"equal whatever the revision", InfoReply("1.0.10.99"), "1.0.10", 0},
        {"revision only in the installed text", InfoReply("1.0.10"), "1.0.10.4", 0},
        {"older build is no downgrade", InfoReply("1.0.9"), "1.0.10", 0},
        {"older minor", InfoReply("1.0.99"), "1.1.0", 0},
        {"newer minor", InfoReply("1.1.0"), "1.0.10", 1},
        {"newer major", InfoReply("2.0.0"), "1.0.10", 1},
        {"newer build", InfoReply("1.0.11"), "1.0.10", 1},
        {"numbers compared, not text", InfoReply("1.0.100"), "1.0.99", 1},
        {"no digits in the value", InfoReply("latest"), "1.0.10", 0},
        {"empty value", InfoReply(""), "1.0.10", 0},
        {"white space around both texts", "\n\t " + InfoReply("1.0.11") + " \r\n", "  1.0.10\n", 1},
        {"value followed by more members",
         R"({"print_driver_version":{"value":"1.0.11","channel":"stable","x":[1,2]}})", "1.0.10", 1},
        {"value as a number", R"({"print_driver_version":{"value":2}})", "1.0.10", 1},
        {"blanks inside the member", R"({ "print_driver_version" : { "value" : "1.0.11" } })", "1.0.10", 1},
        {"no closing brace", R"({"print_driver_version":{"value":"1.0.11")", "1.0.10", 1},
        {"version key missing", R"({"driver_version":{"value":"9.9.9"}})", "1.0.10", kVersionMemberMissing},
        {"key without its quotes", R"({print_driver_version:{"value":"9.9.9"}})", "1.0.10",
         kVersionMemberMissing},
        {"value member missing", R"({"print_driver_version":{"number":"9.9.9"}})", "1.0.10",
         kVersionMemberMissing},
        {"value only before the key", R"({"value":"9.9.9","print_driver_version":"x"})", "1.0.10",
         kVersionMemberMissing},
        {"colon missing", R"({"print_driver_version" "value" "9.9.9"})", "1.0.10", kVersionMemberMissing},
        {"empty reply", "", "1.0.10", kVersionMemberMissing},
    };
    for (const NewerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is printed on failure because the case name does not show the text that was
        // scanned.
        EXPECT_EQ(IsNewerVersion(c.reply, c.installed), c.expected) << c.reply;
    }
}

// The installer started must be exactly the release announced: a part not
// written counts as 0, and the revision counts too.
TEST(IsExactReleaseTest, AllFourPartsCountAndAMissingOneIsZero) {
    const struct {
        const char* signedVersion;
        const char* announced;
        bool exact;
    } cases[] = {
        {"1.0.12.0", "1.0.12", true},  {"1.0.12", "1.0.12.0", true},  {"1.0.12.0", "1.0.12.0", true},
        {"1.0.12.5", "1.0.12", false}, {"1.0.12", "1.0.12.5", false}, {"1.0.13.0", "1.0.12", false},
        {"2.0.12.0", "1.0.12", false}, {"1.1.12.0", "1.0.12", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsExactRelease(ParseVersion(c.signedVersion), ParseVersion(c.announced)), c.exact)
            << c.signedVersion << " against " << c.announced;
    }
}

} // namespace
} // namespace orvane
