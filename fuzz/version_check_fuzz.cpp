// The updater's version check (updater/version_check.h): reading a version
// text and comparing the service's offer with the installed version. The
// first byte picks the check. ParseVersion promises to read as the C
// library's "%d.%d.%d.%d" does, so sscanf is its yardstick.
#include "fuzz/fuzz_support.h"
#include "updater/version_check.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>

namespace {

using orvane::VersionNumber;
using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::FuzzInput;

// ComparisonCount stays last, as it is the number of choices handed to Choice. AnyReply is reached
// through the default branch of the switch.
enum Comparison : unsigned {
    AnyVersionText,
    FormattedVersion,
    OfferedAndInstalled,
    AnyReply,
    ComparisonCount
};

// Longer digit runs overflow an int, where sscanf's result is undefined.
constexpr std::size_t kLongestSafeDigitRun = 9;

// Nine digits reach 999999999, which fits a 32-bit int; ten may not. The count starts again at
// every other character, so "123456789.123456789" passes. Leading zeros count as digits, which
// skips a few harmless texts.
bool HasLongDigitRun(const std::string& text) {
    std::size_t run = 0;
    for (const char c : text) {
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run > kLongestSafeDigitRun) {
            return true;
        }
    }
    return false;
}

// Compares the revision too, unlike the test for a newer version.
bool SameVersion(const VersionNumber& a, const VersionNumber& b) {
    return a.major == b.major && a.minor == b.minor && a.build == b.build && a.revision == b.revision;
}

std::string VersionText(const VersionNumber& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
           std::to_string(v.revision);
}

// The service's info reply as it sends it.
std::string InfoReply(const std::string& version) {
    // The version goes in without JSON escaping, which is enough for the digits, dots and minus
    // signs that VersionText writes.
    return R"({"print_driver_version":{"value":")" + version +
           R"(","updatedAt":"2026-11-30T12:00:00Z"},"status":"ok"})";
}

// The parser runs before the test for long digit runs, so it still meets those texts; only the
// comparison with sscanf is left out for them.
void CheckAnyVersionText(const std::string& text) {
    const VersionNumber parsed = orvane::ParseVersion(text);
    if (HasLongDigitRun(text)) {
        return;
    }
    // sscanf leaves the fields it does not reach untouched. For "3.1" the build and revision keep
    // the initial values of VersionNumber, and the parser has to give the same ones.
    VersionNumber expected;
    std::sscanf(text.c_str(), "%d.%d.%d.%d", &expected.major, &expected.minor, &expected.build,
                &expected.revision);
    Check(SameVersion(parsed, expected), "a version reads as %d.%d.%d.%d reads it");
}

// The parts may be any int, negative ones included: -1 is written as "-1" and has to come back
// with its sign.
void CheckFormattedVersion(const VersionNumber& version) {
    Check(SameVersion(orvane::ParseVersion(VersionText(version)), version), "a written version reads back");
}

// Versions as they are released: four parts of 0..65535.
VersionNumber ReleasedVersion(FuzzInput& input) {
    // Braces evaluate their items from left to right, so the input's bytes fill major, minor,
    // build and revision in that order.
    return {input.Uint16(), input.Uint16(), input.Uint16(), input.Uint16()};
}

void CheckOfferedAndInstalled(const VersionNumber& a, const VersionNumber& b) {
    const std::string textA = VersionText(a);
    const std::string textB = VersionText(b);
    Check(orvane::IsNewerVersion(InfoReply(textA), textA) == 0, "a version is never newer than itself");
    const int aOverB = orvane::IsNewerVersion(InfoReply(textA), textB);
    const int bOverA = orvane::IsNewerVersion(InfoReply(textB), textA);
    Check(!(aOverB == 1 && bOverA == 1), "of two versions at most one is newer");
    // The revision never counts.
    const bool newer = std::tie(a.major, a.minor, a.build) > std::tie(b.major, b.minor, b.build);
    Check(aOverB == (newer ? 1 : 0), "an offer is newer by its major, minor or build");
}

void CheckAnyReply(const std::string& reply, const std::string& installed) {
    const int newer = orvane::IsNewerVersion(reply, installed);
    Check(newer == 0 || newer == 1 || newer == orvane::kVersionMemberMissing, "the answer is one of three");
    // Checked in one direction only: a reply that holds both names may still lack a usable member,
    // for instance when they stand in the wrong places.
    if (!Contains(reply, "\"print_driver_version\"") || !Contains(reply, "\"value\"")) {
        Check(newer == orvane::kVersionMemberMissing, "a reply without the version member says so");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.Choice(ComparisonCount)) {
    case AnyVersionText:
        CheckAnyVersionText(input.Rest());
        break;
    case FormattedVersion: {
        const auto part = [&] { return static_cast<int>(input.Uint32()); };
        CheckFormattedVersion({part(), part(), part(), part()});
        break;
    }
    case OfferedAndInstalled: {
        // Read into a variable of its own so that the first version surely takes the earlier
        // bytes; the order of function arguments is open.
        const VersionNumber a = ReleasedVersion(input);
        CheckOfferedAndInstalled(a, ReleasedVersion(input));
        break;
    }
    default: {
        const std::string installed = input.Text();
        CheckAnyReply(input.Rest(), installed);
        break;
    }
    }
    return 0;
}
