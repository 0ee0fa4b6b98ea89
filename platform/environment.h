#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace orvane {

// The value of an environment setting, or `fallback` when it is not set or
// empty.
std::string EnvironmentSetting(const char* name, const std::string& fallback = "");

// A duration setting in whole seconds: the setting's value when it is a
// positive whole number, else `fallback` (not set, empty, 0, "5s").
std::chrono::seconds SecondsSetting(const char* name, std::chrono::seconds fallback);

// For programs without windows that run until they are told to stop: from
// the first call on, SIGTERM and SIGINT set the flag returned.
const std::atomic<bool>& StopRequestedBySignal();

// A descriptor that becomes readable (and stays so) once the flag of
// StopRequestedBySignal is set, so that a program asleep in poll() wakes for
// a stop without looking at the flag on a timer; -1 before the first call of
// StopRequestedBySignal.
int StopSignalDescriptor();

} // namespace orvane
