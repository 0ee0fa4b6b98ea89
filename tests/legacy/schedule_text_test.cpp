/*
 * Runs stored schedule text through the date and time parsers, one table of cases for each. Both
 * tables tell text that falls back to a default value from numbers out of range, which must give
 * nullopt. A failed case prints its text and the loop goes on.
 */
#include "legacy/schedule_text.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct DateCase {
    const char* stored;
    std::optional<CalendarDate> read;
};

TEST(ScheduleText, StoredDatesAreReadMonthDayYear) {
    // Expected when a part is missing, not a number, zero or negative; a month or day too large
    // gives nullopt instead. 268 must be refused before any narrowing: its low eight bits are 12,
    // a valid month.
    const CalendarDate zero{1899, 12, 30};
    const DateCase cases[] = {
        {"12/24/2026", CalendarDate{2026, 12, 24}},
        {"1/5/2027", CalendarDate{2027, 1, 5}},
        {"02/29/2028", CalendarDate{2028, 2, 29}},
        {"12/24/2026 extra", CalendarDate{2026, 12, 24}},
        {"", zero},
        {"12/24", zero},
        {"0/24/2026", zero},
        {"12/x/2026", zero},
        {"-1/24/2026", zero},
        {"14/24/2026", std::nullopt},
        {"2/29/2027", std::nullopt},
        {"4/31/2026", std::nullopt},
        {"268/1/2026", std::nullopt},
        {"12/24/99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsePostponedDate(c.stored), c.read) << c.stored;
    }
}

struct TimeCase {
    const char* stored;
    std::optional<ClockTime> read;
};

TEST(ScheduleText, StoredTimesKeepTheirHourOnEitherClock) {
    // Without a colon 1430 reads as midnight, while x:15 keeps its minutes under hour 0. 12:05 AM
    // becomes 0:05, and a lone P leaves 9:07 in the morning.
    const TimeCase cases[] = {
        {"14:30", ClockTime{14, 30}},      {"00:00", ClockTime{0, 0}},     {"", ClockTime{0, 0}},
        {"1430", ClockTime{0, 0}},         {"2:30 PM", ClockTime{14, 30}}, {"2:30 pm", ClockTime{14, 30}},
        {"2:30:15 PM", ClockTime{14, 30}}, {"12:05 PM", ClockTime{12, 5}}, {"12:05 AM", ClockTime{0, 5}},
        {"9:07 AM", ClockTime{9, 7}},      {"9:07PM", ClockTime{21, 7}},   {"9:07 P", ClockTime{9, 7}},
        {"x:15", ClockTime{0, 15}},        {"24:00", std::nullopt},        {"10:60", std::nullopt},
        {"99999999999:00", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseClockTime(c.stored), c.read) << c.stored;
    }
}

} // namespace
} // namespace orvane
