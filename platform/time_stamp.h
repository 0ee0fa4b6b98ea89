#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace orvane {

// Month, day, year, hour, minute, second as "%2d%2d%4d-%2d%2d%2d" with every
// blank turned into "0": 9 March 2024 07:05:03 is "03092024-070503".
std::string FormatTimeStamp(const std::tm& localTime);

// The stamp of the current local time.
std::string CurrentTimeStamp();

// Where a caller takes its stamps from; tests pin the clock with it.
using TimeStampSource = std::function<std::string()>;

} // namespace orvane
