#pragma once

#include <string>

namespace orvane {

// norvik-faxd serves one NorvikUI base folder: its own folder in it (also
// sendfax's HOME, so that no ~/.hylarc changes the jobs) holds a lock file
// that the running service keeps locked (flock), so that no second service
// submits the same jobs.

// "<baseFolder>faxd"; `baseFolder` ends in '/'.
std::string FaxServiceFolder(const std::string& baseFolder);
std::string FaxServiceLockPath(const std::string& baseFolder);

// True when a service holds the lock of `baseFolder`. The look takes the
// lock shared for a moment only; a service starting meanwhile tries its own
// claim again (ClaimFaxServiceLock) before it takes the look for another
// service.
bool IsFaxServiceRunning(const std::string& baseFolder);

enum class ServiceClaim { Claimed, HeldByAnother, Failed };

// Takes the lock for this process (it is held until the process ends);
// `lockFd` receives the locked descriptor.
ServiceClaim ClaimFaxServiceLock(const std::string& baseFolder, int& lockFd);

} // namespace orvane
