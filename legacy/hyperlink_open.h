#pragma once

#include "platform/file_descriptor.h"

#include <string>

namespace orvane {

// Outcomes are told as the codes of the hyperlink's error table: above 32
// is success.
inline constexpr int kOpenSucceeded = 33;
inline constexpr bool OpenSucceeded(int code) {
    return code >= kOpenSucceeded;
}

// An opening of a link's target with the user's default program (xdg-open,
// found on PATH, the target as its one argument, no shell). Nothing waits
// for it: with $BROWSER set the opener runs the browser in the foreground,
// for hours perhaps. A thread of its own reaps the opener the moment it
// ends and hands its code to `ended`, which becomes readable then.
struct Opening {
    // The failure when the opener could not be started (`ended` is then not
    // valid); kOpenSucceeded while it runs.
    int code = kOpenSucceeded;
    FileDescriptor ended;
};
Opening StartOpeningWithDefaultProgram(const std::string& target);

// The code of an ended opener, read from its readable `ended` descriptor.
int ReadOpeningOutcome(int ended);

// "Unable to open hyperlink:\n\n" and the table's text for the code;
// "Unknown Error (<code>) occurred." for a code the table does not know.
std::string OpenErrorText(int code);

} // namespace orvane
