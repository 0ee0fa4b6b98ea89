#pragma once

#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// A folder name with a blank, quotes, a '%' and non-ASCII letters, for paths
// that travel through the updater.
inline constexpr const char* kAwkwardFolderName = "tmp dir 'quoted' \"double\" 100% \xc3\xbc\xc3\xa9";

// The updater makes no request on a machine without a network interface up
// (the loopback does not count), so tests that talk to the service on
// 127.0.0.1 can only run where one is.
inline constexpr const char* kNeedsNetworkInterface =
    "this machine has no network interface up besides the loopback, so the updater asks nothing";

// The bytes of the stand-in installer as the build made it: signed by the
// development publisher, and unsigned.
std::string SignedInstallerBytes();
std::string UnsignedInstallerBytes();

// `bytes` signed with orvane-sign by the development publisher ("publisher")
// or the unrelated one ("other-publisher"); the test fails when signing does.
std::string SignedWith(const std::string& bytes, const std::string& publisher);

// The service's demo data copied into `folder`, with `installer` as the
// offered installer and, when given, `serverJson` as server.json.
std::string MakeFixtures(const TempDir& folder, const std::string& installer,
                         const std::optional<std::string>& serverJson = std::nullopt);

// Points the updater's API base, download base and trusted CA at `service`.
class ScopedUpdaterAddresses {
public:
    explicit ScopedUpdaterAddresses(const FaxServiceProcess& service);

private:
    ScopedApiBase api_;
    ScopedEnv download_;
};

// How a probe process ended and what it reported.
struct ProbeRun {
    std::optional<int> exitCode; // nullopt: it did not end in time and was killed
    std::vector<std::string> report;
};

// Runs `program` (an updater_probe build) with `operation` ("check" or
// "install"), in this process's environment. Waits at most a minute.
ProbeRun RunProbe(const std::string& program, const std::string& operation);

// True once `path` holds a complete line, waiting at most `patience`.
bool WaitForMark(const std::string& path, std::chrono::milliseconds patience);

// The requests the service logged, one JSON text per line.
std::vector<std::string> LoggedRequests(const std::string& logFile);

} // namespace orvane::test
