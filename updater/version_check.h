#pragma once

#include <optional>
#include <string>

namespace orvane {

// A four-part version; parts that were not read stay 0.
struct VersionNumber {
    int major = 0, minor = 0, build = 0, revision = 0;
};

// Reads up to four decimal numbers separated by points, as the C library's
// formatted input reads "%d.%d.%d.%d": white space before a number is
// skipped, reading stops at the first character that does not fit.
VersionNumber ParseVersion(const std::string& text);

// True when `offered` is newer than `installed` in major, minor or build;
// the revision never counts.
bool IsNewerRelease(const VersionNumber& offered, const VersionNumber& installed);
// True when both are the same version in all four parts; a part that was
// not written counts as 0, so "1.0.12" is "1.0.12.0" but not "1.0.12.5".
bool IsExactRelease(const VersionNumber& a, const VersionNumber& b);

// The print-driver version that the service's info reply announces; nullopt
// when the reply lacks the member. A value that cannot be read is 0.0.0.
std::optional<VersionNumber> AnnouncedVersion(std::string reply);

// What IsNewerVersion answers besides 1 (newer) and 0 (not newer).
inline constexpr int kVersionMemberMissing = -21;

// Compares the print-driver version in the service's info reply with the
// installed version: 1 when the reply's is newer in major, minor or build,
// 0 when it is not, kVersionMemberMissing when the reply lacks the member.
int IsNewerVersion(std::string reply, std::string installed);

} // namespace orvane
