#pragma once

#include <optional>
#include <string>

namespace orvane {

// How the send window reads back the date and times that the settings file
// keeps as the pickers showed them.

// The texts the pickers show and the file stores: month/day/year and a
// 24-hour clock (Qt's display formats).
inline constexpr const char* kPickerDateFormat = "MM/dd/yyyy";
inline constexpr const char* kPickerTimeFormat = "HH:mm";

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const CalendarDate&) const = default;
};

// The zero point of the pickers' date type, which a date that cannot be read
// sets: 30 December 1899.
inline constexpr CalendarDate kDateZeroPoint{1899, 12, 30};

// The stored postponed date, "month/day/year": each part is its leading
// digits (0 without any). A part missing or not above 0 gives the zero
// point; three parts above 0 that make no date (month 14) give nullopt, and
// the picker keeps its date.
std::optional<CalendarDate> ParsePostponedDate(const std::string& text);

struct ClockTime {
    int hour = 0;
    int minute = 0;
    bool operator==(const ClockTime&) const = default;
};

// A stored time, "hour:minute": the leading digits before and after the
// first ':' (both 0 when there is no ':'). A time written on a twelve-hour
// clock keeps its meaning: "2:30 PM" is 14:30, "12:05 AM" is 00:05 (the
// marker, in any case, after the minutes). nullopt for an hour above 23 or
// a minute above 59: the picker keeps its time.
std::optional<ClockTime> ParseClockTime(const std::string& text);

} // namespace orvane
