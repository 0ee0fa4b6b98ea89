#pragma once

#include "legacy/job_settings.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// How a sent NorvikUI job becomes sendfax's argument vector. Every value
// that comes from the job stands after the option it belongs to (or after
// "--"), so none is ever read as an option of its own.

struct SendfaxSetup {
    std::string program; // the sendfax program
    std::string host;    // the HylaFAX server: host or host:port
};

// HylaFAX's kill time when a job names none: three hours.
inline constexpr long long kHylafaxKillMinutes = 3 * 60;

// The schedule block of the settings as sendfax options; an empty value
// keeps HylaFAX's default.
struct SendfaxSchedule {
    std::string timeToSend;         // -a: "now" or "HH:MM Mon DD" (local time)
    std::string killTime;           // -k: "now + N minutes" or "now + N days", after the time to send
    std::string maxDials;           // -T
    std::vector<std::string> notes; // where a value had to differ from the settings, for the outcome
    std::string refusal;            // not empty: the job cannot be sent as set, and why
    std::time_t sendAt = 0;         // the time to send as a moment; 0: at once
    // How long the job may be tried, from its time to send: the kill time's
    // span, or HylaFAX's own default of three hours.
    long long keepTryingMinutes = kHylafaxKillMinutes;
};

// The schedule of `settings` at local time `now`. It applies only while the
// Schedule box was checked. A postponed moment that has passed sends at
// once; one more than a year ahead, or a date or time that cannot be read,
// refuses the job.
SendfaxSchedule ScheduleOf(const JobSettings& settings, std::time_t now);

// A job handed to HylaFAX late (its server was away) keeps the kill time it
// had: HylaFAX is given the `minutesLeft` of it from its time to send when
// that is shorter than the schedule's span. At least one minute: sendfax
// refuses a kill time of now.
void KeepKillTimeWithin(SendfaxSchedule& schedule, long long minutesLeft);

// The subject as HylaFAX's regarding text: line breaks and other control
// characters become blanks (a line break would end the protocol line), a
// backslash is doubled (the server reads escapes), and a very long text is
// cut at a character boundary.
std::string RegardingText(const std::string& subject);

// Why HylaFAX must not be given `number` as a destination, or nullopt when
// it may: "@" would make the part before it a name, a backslash an escape,
// a double quote is moved about by HylaFAX's quoting, a control character
// breaks the protocol line; and a number needs a digit. Whatever else
// HylaFAX refuses, it says so itself.
std::optional<std::string> WhyNotDialable(const std::string& number);

// One sendfax call: the options, a "-d" for each number, then the documents.
std::vector<std::string> SendfaxArguments(const SendfaxSetup& setup, const SendfaxSchedule& schedule,
                                          const std::string& regarding, const std::string& tag,
                                          const std::vector<std::string>& numbers,
                                          const std::vector<std::string>& documents);

} // namespace orvane
