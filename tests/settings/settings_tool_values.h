#pragma once

#include <string>

namespace orvane::test {

// What `settings_store_tool write-many` stores, shared with the tests that
// check it. Names carry a '.' and values a newline so both go through the
// store's encoding and byte-exact storage; lengths vary with the index.
inline std::string ManyValueName(const std::string& prefix, int index) {
    return prefix + "." + std::to_string(index);
}

inline std::string ManyValue(const std::string& prefix, int index) {
    constexpr int kTailLengthStep = 37;
    constexpr int kLongestTail = 1500;
    constexpr int kLetterCount = 26;
    const auto tailLength = static_cast<std::size_t>(index * kTailLengthStep % kLongestTail);
    return "value of " + prefix + " #" + std::to_string(index) + "\n" +
           std::string(tailLength, static_cast<char>('a' + index % kLetterCount));
}

} // namespace orvane::test
