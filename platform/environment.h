#pragma once

#include <atomic>
#include <string>

namespace orvane {

// The value of an environment setting, or `fallback` when it is not set or
// empty.
std::string EnvironmentSetting(const char* name, const std::string& fallback = "");

// For programs without windows that run until they are told to stop: from
// the first call on, SIGTERM and SIGINT set the flag returned.
const std::atomic<bool>& StopRequestedBySignal();

} // namespace orvane
