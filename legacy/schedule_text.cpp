/*
 * Reads stored date and time texts by finding their separators first, then taking the digits that
 * start each field. Text after a field's digits is ignored, apart from the AM or PM marker of a
 * time. The fields are range-checked last, so a caller gets either a usable value, a fallback, or
 * nullopt. No state is kept between calls.
 */
#include "schedule_text.h"

#include <cctype>
#include <chrono>
#include <climits>

namespace orvane {

namespace {

constexpr char kDateSeparator = '/';
constexpr char kTimeSeparator = ':';
constexpr int kHoursPerHalfDay = 12;
constexpr int kLastHour = 23;
constexpr int kLastMinute = 59;
constexpr int kDecimalBase = 10;
constexpr int kMonthsPerYear = 12;
constexpr int kLongestMonth = 31;
constexpr int kLastPickerYear = 9999;

// The value of the text's leading decimal digits; 0 without any. Digits
// beyond what an int holds keep it at its largest.
int LeadingNumber(const std::string& text, std::size_t from = 0) {
    // Wider than int: value is at most INT_MAX before each step, so one more digit cannot overflow
    // it before the check below.
    long long value = 0;
    // A blank or a sign ends the number at once, so " 5" and "-5" both give 0 and the result is
    // never negative.
    for (std::size_t at = from; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
         ++at) {
        value = value * kDecimalBase + (text[at] - '0');
        if (value > INT_MAX) {
            return INT_MAX;
        }
    }
    return static_cast<int>(value);
}

enum class DayHalf { None, Morning, Afternoon };

// The first letters of the text after the minutes: "AM" or "PM", any case,
// blanks before them allowed.
DayHalf DayHalfMarker(const std::string& text, std::size_t afterSeparator) {
    std::size_t at = afterSeparator;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    // A seconds field ("2:30:15 PM") comes before the marker.
    if (at < text.size() && text[at] == kTimeSeparator) {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
    }
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    if (at >= text.size()) {
        return DayHalf::None;
    }
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
    const char second = at + 1 < text.size()
                            ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])))
                            : '\0';
    // Both letters are needed: "2:30 P" has no marker and keeps its hour as written.
    if (second != 'M') {
        return DayHalf::None;
    }
    return first == 'A' ? DayHalf::Morning : first == 'P' ? DayHalf::Afternoon : DayHalf::None;
}

int TwentyFourHour(int hour, DayHalf half) {
    // 12 PM stays 12 and 2 PM becomes 14. An hour already past 12, as in "14:30 PM", is left
    // alone, so a huge hour is never added to.
    if (half == DayHalf::Afternoon && hour < kHoursPerHalfDay) {
        return hour + kHoursPerHalfDay;
    }
    if (half == DayHalf::Morning && hour == kHoursPerHalfDay) {
        return 0;
    }
    return hour;
}

} // namespace

std::optional<CalendarDate> ParsePostponedDate(const std::string& text) {
    const std::size_t first = text.find(kDateSeparator);
    const std::size_t second = first == std::string::npos ? first : text.find(kDateSeparator, first + 1);
    if (second == std::string::npos) {
        return kDateZeroPoint;
    }
    const int month = LeadingNumber(text);
    const int day = LeadingNumber(text, first + 1);
    const int year = LeadingNumber(text, second + 1);
    // Tested before the upper limits, so "0/45/2024" gives the zero point and not nullopt.
    if (month <= 0 || day <= 0 || year <= 0) {
        return kDateZeroPoint;
    }
    // Checked before the calendar types see them: they keep only a byte or
    // two of each field.
    if (month > kMonthsPerYear || day > kLongestMonth || year > kLastPickerYear) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // Catches days the month lacks: "02/30/2024" passes the limits above but is no date.
    if (!date.ok()) {
        return std::nullopt;
    }
    return CalendarDate{year, month, day};
}

std::optional<ClockTime> ParseClockTime(const std::string& text) {
    const std::size_t separator = text.find(kTimeSeparator);
    if (separator == std::string::npos) {
        return ClockTime{};
    }
    // Converted before the range check, so "12:05 AM" is checked as hour 0. No lower check is
    // needed, since neither number can be negative.
    const int hour = TwentyFourHour(LeadingNumber(text), DayHalfMarker(text, separator + 1));
    const int minute = LeadingNumber(text, separator + 1);
    if (hour > kLastHour || minute > kLastMinute) {
        return std::nullopt;
    }
    return ClockTime{hour, minute};
}

} // namespace orvane
