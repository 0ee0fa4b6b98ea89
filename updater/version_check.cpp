#include "version_check.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>
#include <utility>

namespace orvane {

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr std::string_view kVersionKey = "\"print_driver_version\"";
constexpr std::string_view kValueKey = "\"value\"";
constexpr char kValueStart = ':';
constexpr char kValueEnd = '}';
// JSON punctuation that may surround the value text; none of it belongs to a version.
constexpr std::string_view kPunctuation = "}],:\"";
constexpr int kDecimalBase = 10;
constexpr int kVersionParts = 4;
constexpr char kPartSeparator = '.';

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::string WithoutPunctuation(std::string text) {
    std::erase_if(text, [](char c) { return kPunctuation.find(c) != std::string_view::npos; });
    return text;
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one "%d" at `position`: white space, an optional sign, digits. A
// number too large for an int is held at the limit. False when no digit is
// there; `position` then stays where it was.
bool ReadInteger(std::string_view text, std::size_t& position, int& value) {
    std::size_t at = position;
    while (at < text.size() && IsSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || !IsDigit(text[at])) {
        return false;
    }
    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        magnitude = std::min(limit, magnitude * kDecimalBase + (text[at] - '0'));
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    position = at;
    return true;
}

// The version text of the reply: from the colon after the value key up to
// the next closing brace (or the end). False when a member is missing.
bool FindValueText(const std::string& reply, std::string& valueText) {
    const std::size_t key = reply.find(kVersionKey);
    if (key == std::string::npos) {
        return false;
    }
    const std::size_t value = reply.find(kValueKey, key);
    if (value == std::string::npos) {
        return false;
    }
    const std::size_t colon = reply.find(kValueStart, value);
    if (colon == std::string::npos) {
        return false;
    }
    const std::size_t end = reply.find(kValueEnd, colon);
    valueText = reply.substr(colon, end == std::string::npos ? std::string::npos : end - colon);
    return true;
}

} // namespace

bool IsNewerRelease(const VersionNumber& offered, const VersionNumber& installed) {
    const int offeredParts[] = {offered.major, offered.minor, offered.build};
    const int installedParts[] = {installed.major, installed.minor, installed.build};
    for (std::size_t i = 0; i < std::size(offeredParts); ++i) {
        if (offeredParts[i] != installedParts[i]) {
            return offeredParts[i] > installedParts[i];
        }
    }
    return false;
}

bool IsExactRelease(const VersionNumber& a, const VersionNumber& b) {
    return a.major == b.major && a.minor == b.minor && a.build == b.build && a.revision == b.revision;
}

std::optional<VersionNumber> AnnouncedVersion(std::string reply) {
    reply = Trim(reply);
    std::string valueText;
    if (!FindValueText(reply, valueText)) {
        return std::nullopt;
    }
    return ParseVersion(WithoutPunctuation(valueText));
}

VersionNumber ParseVersion(const std::string& text) {
    const std::string_view view(text.c_str()); // a C string: reading ends at a NUL
    int parts[kVersionParts] = {};
    std::size_t position = 0;
    for (int index = 0; index < kVersionParts; ++index) {
        if (index > 0) {
            if (position >= view.size() || view[position] != kPartSeparator) {
                break;
            }
            ++position;
        }
        if (!ReadInteger(view, position, parts[index])) {
            break;
        }
    }
    return VersionNumber{parts[0], parts[1], parts[2], parts[3]};
}

int IsNewerVersion(std::string reply, std::string installed) {
    const std::optional<VersionNumber> offered = AnnouncedVersion(std::move(reply));
    if (!offered) {
        return kVersionMemberMissing;
    }
    return IsNewerRelease(*offered, ParseVersion(Trim(installed))) ? 1 : 0;
}

} // namespace orvane
