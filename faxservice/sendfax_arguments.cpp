/*
 * Turns a job's settings, subject and numbers into the argument list for sendfax. ScheduleOf fills
 * one SendfaxSchedule in three steps, for the time to send, the kill time and the number of dials;
 * a value it leaves empty becomes no option in SendfaxArguments. KeepKillTimeWithin may shorten
 * the span, so it belongs between these two calls. SendfaxArguments looks at neither the refusal
 * nor the form of the numbers: a caller has to check schedule.refusal and WhyNotDialable first.
 */
#include "faxservice/sendfax_arguments.h"

#include "legacy/schedule_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace orvane {

namespace {

constexpr int kChecked = 1;
constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 24 * kMinutesPerHour;
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerDay = kMinutesPerDay * kSecondsPerMinute;
// sendfax counts "now + N minutes" right up to this many minutes only; a
// longer time is given in days, of which HylaFAX takes at most 99.
constexpr long long kLongestKillMinutes = 50000;
constexpr long long kLongestKillDays = 99;
// HylaFAX's "HH:MM Mon DD" always means the next such moment within a year.
constexpr std::time_t kLongestPostponement = 365LL * kSecondsPerDay;
// A moment within the next minute is "now": sendfax refuses a time to send
// that is not in the future, and counts in whole minutes.
constexpr std::time_t kSoonestPostponement = kSecondsPerMinute;
constexpr long long kMostDials = 999;
// Well under the protocol line of about 510 bytes that carries the text.
constexpr std::size_t kLongestRegarding = 400;
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The leading decimal digits of `text` as a number; 0 without any, and
// `ceiling` for a value above it.
long long LeadingNumber(const std::string& text, long long ceiling) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value at 0 when the digits overflow, so the error has to be tested as well
    // as the size.
    if (error == std::errc::result_out_of_range || value > ceiling) {
        return ceiling;
    }
    // Leading blanks are not skipped: " 5" gives 0, while "12x" gives 12 and "-3" gives 0.
    return end == text.data() || value < 0 ? 0 : value;
}

std::string KillTimeInMinutes(long long minutes) {
    return "now + " + std::to_string(minutes) + " minutes";
}

std::string TwoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// "14:30 Dec 24" for a local moment.
std::string SendfaxMoment(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + " " + kMonthNames[local.tm_mon] + " " +
           std::to_string(local.tm_mday);
}

void SetTimeToSend(const JobSettings& settings, std::time_t now, SendfaxSchedule& schedule) {
    if (settings.schSendImm == kChecked) {
        schedule.timeToSend = "now";
        return;
    }
    if (settings.schSendPost != kChecked) {
        return;
    }
    const auto date = ParsePostponedDate(settings.schPostPonDate);
    const auto time = ParseClockTime(settings.schPostPonTime);
    if (!date || *date == kDateZeroPoint || !time) {
        schedule.refusal = "the postponed date and time \"" + settings.schPostPonDate + " " +
                           settings.schPostPonTime + "\" cannot be read";
        return;
    }
    std::tm local{};
    local.tm_year = date->year - 1900;
    local.tm_mon = date->month - 1;
    local.tm_mday = date->day;
    local.tm_hour = time->hour;
    local.tm_min = time->minute;
    // -1 lets mktime work out whether daylight saving time holds at that moment; a fixed 0 or 1
    // could shift the time by an hour.
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    if (moment - now > kLongestPostponement) {
        schedule.refusal = "the postponed date " + settings.schPostPonDate +
                           " is more than a year ahead, which HylaFAX cannot schedule";
    } else if (moment - now < kSoonestPostponement) {
        // sendAt keeps its 0 here, which stands for at once. A moment 59 seconds ahead comes this
        // way too, one 60 seconds ahead does not.
        schedule.timeToSend = "now";
        schedule.notes.push_back("the postponed time " + settings.schPostPonDate + " " +
                                 settings.schPostPonTime + " had passed: the fax is sent at once");
    } else {
        schedule.timeToSend = SendfaxMoment(moment);
        schedule.sendAt = moment;
    }
}

void SetKillTime(const JobSettings& settings, SendfaxSchedule& schedule) {
    // The ceiling lies one above the limit so that too many days still show as too many: "150"
    // becomes 100, which the cap below brings to 99 with a note.
    const long long days = LeadingNumber(settings.keepTryingDay, kLongestKillDays + 1);
    const ClockTime hours = ParseClockTime(settings.keepTryingHour).value_or(ClockTime{});
    const long long minutes = days * kMinutesPerDay + hours.hour * kMinutesPerHour + hours.minute;
    // Nothing set: no -k is passed and keepTryingMinutes stays at HylaFAX's three hours.
    if (minutes == 0) {
        return;
    }
    if (minutes <= kLongestKillMinutes) {
        schedule.killTime = KillTimeInMinutes(minutes);
        schedule.keepTryingMinutes = minutes;
        return;
    }
    // Rounds up to whole days so that the job is not given up early, except at the cap. 34 days
    // and 18 hours are 50040 minutes, just too long to give in minutes, and become 35 days, or
    // 50400 minutes; the two differ, so a note is added.
    const long long wholeDays = std::min((minutes + kMinutesPerDay - 1) / kMinutesPerDay, kLongestKillDays);
    schedule.killTime = "now + " + std::to_string(wholeDays) + " days";
    schedule.keepTryingMinutes = wholeDays * kMinutesPerDay;
    if (wholeDays * kMinutesPerDay != minutes) {
        schedule.notes.push_back("HylaFAX keeps trying for " + std::to_string(wholeDays) + " days");
    }
}

void SetMaxDials(const JobSettings& settings, SendfaxSchedule& schedule) {
    // Again one above the limit: "999" passes as it is, while "1000" and more become 999 with a
    // note. A 0 or no number leaves the option out.
    const long long dials = LeadingNumber(settings.maxDial, kMostDials + 1);
    if (dials > kMostDials) {
        schedule.maxDials = std::to_string(kMostDials);
        schedule.notes.push_back("HylaFAX dials at most " + std::to_string(kMostDials) + " times");
    } else if (dials > 0) {
        schedule.maxDials = std::to_string(dials);
    }
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// The length of `text` cut to at most `limit` bytes without splitting a
// UTF-8 character.
std::size_t CharacterBoundary(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t end = limit;
    // text[end] is the first byte cut off. While it is a UTF-8 continuation byte (10xxxxxx) the
    // cut would fall inside a character, so it moves back to that character's first byte: with a
    // two-byte character at 399 and 400, a limit of 400 gives 399.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

} // namespace

void KeepKillTimeWithin(SendfaxSchedule& schedule, long long minutesLeft) {
    const long long minutes = std::max(minutesLeft, 1LL);
    // The span is only ever shortened: with 180 minutes set, 45 left give "now + 45 minutes", and
    // 300 left change nothing. An empty kill time can be filled in here too, since the span then
    // holds the default.
    if (minutes < schedule.keepTryingMinutes) {
        schedule.killTime = KillTimeInMinutes(minutes);
        schedule.keepTryingMinutes = minutes;
    }
}

SendfaxSchedule ScheduleOf(const JobSettings& settings, std::time_t now) {
    SendfaxSchedule schedule;
    if (settings.scheduleTrue != kChecked) {
        return schedule;
    }
    SetTimeToSend(settings, now, schedule);
    SetKillTime(settings, schedule);
    SetMaxDials(settings, schedule);
    return schedule;
}

std::string RegardingText(const std::string& subject) {
    // Cut before the escaping, so that a doubled backslash cannot be split.
    const std::string kept = subject.substr(0, CharacterBoundary(subject, kLongestRegarding));
    std::string regarding;
    for (const char c : kept) {
        if (IsControl(static_cast<unsigned char>(c))) {
            regarding += ' ';
        } else if (c == '\\') {
            regarding += "\\\\";
        } else {
            regarding += c;
        }
    }
    return regarding;
}

std::optional<std::string> WhyNotDialable(const std::string& number) {
    if (number.find('@') != std::string::npos) {
        return "not a fax number: HylaFAX would read the part before \"@\" as a name";
    }
    if (number.find('\\') != std::string::npos) {
        return "not a fax number: it holds a backslash";
    }
    if (number.find('"') != std::string::npos) {
        return "not a fax number: it holds a double quote, which HylaFAX would not keep where it stands";
    }
    if (std::any_of(number.begin(), number.end(),
                    [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
        return "not a fax number: it holds a control character";
    }
    // none_of is true of an empty range, so an empty number is turned down here.
    if (std::none_of(number.begin(), number.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return "not a fax number: it holds no digit";
    }
    return std::nullopt;
}

std::vector<std::string> SendfaxArguments(const SendfaxSetup& setup, const SendfaxSchedule& schedule,
                                          const std::string& regarding, const std::string& tag,
                                          const std::vector<std::string>& numbers,
                                          const std::vector<std::string>& documents) {
    // HylaFAX's own cover page is off (ours, when included, is the first
    // document) and so is its mail; every option stands before the first
    // destination, as sendfax applies options to the destinations after them.
    std::vector<std::string> argv = {setup.program, "-h", setup.host, "-n", "-N", "-i", tag, "-r", regarding};
    // An empty value drops its option along with it; "-a" alone would take the next argument as
    // its value.
    const auto add = [&](const char* option, const std::string& value) {
        if (!value.empty()) {
            argv.insert(argv.end(), {option, value});
        }
    };
    add("-a", schedule.timeToSend);
    add("-k", schedule.killTime);
    add("-T", schedule.maxDials);
    for (const std::string& number : numbers) {
        argv.insert(argv.end(), {"-d", number});
    }
    // Ends the options, so that a document whose name starts with a dash is still taken as a file.
    argv.push_back("--");
    argv.insert(argv.end(), documents.begin(), documents.end());
    return argv;
}

} // namespace orvane
