#pragma once

#include <string>

namespace orvane {

// Opening a link's target with the user's default program (xdg-open, found
// on PATH, started without a shell), with its outcome told as the codes of
// the hyperlink's error table: above 32 is success.
int OpenWithDefaultProgram(const std::string& target);

inline constexpr int kOpenSucceeded = 33;
inline constexpr bool OpenSucceeded(int code) {
    return code >= kOpenSucceeded;
}

// "Unable to open hyperlink:\n\n" and the table's text for the code;
// "Unknown Error (<code>) occurred." for a code the table does not know.
std::string OpenErrorText(int code);

} // namespace orvane
