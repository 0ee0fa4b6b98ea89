/*
 * Formats calendar fields as fixed-width digits; the current time goes through the same formatter.
 */
#include "time_stamp.h"

#include <algorithm>
#include <cstdio>

namespace orvane {

std::string FormatTimeStamp(const std::tm& localTime) {
    char buffer[64];
    // tm_mon counts from 0 and tm_year from 1900, so March 2024 arrives as 2 and 124.
    std::snprintf(buffer, sizeof buffer, "%2d%2d%4d-%2d%2d%2d", localTime.tm_mon + 1, localTime.tm_mday,
                  localTime.tm_year + 1900, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    std::string stamp(buffer);
    std::replace(stamp.begin(), stamp.end(), ' ', '0');
    return stamp;
}

std::string CurrentTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    // Fills the caller's struct, not a static buffer that threads would share.
    localtime_r(&now, &localTime);
    return FormatTimeStamp(localTime);
}

} // namespace orvane
