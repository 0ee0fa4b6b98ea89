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

// The stand-in installer as the demo service offers it (signed by the
// development publisher as the print driver 1.0.12.0); as the build made it
// (signed as a program of its own, "orvane-test-installer"); and unsigned.
std::string SignedInstallerBytes();
std::string BuiltTestInstallerBytes();
std::string UnsignedInstallerBytes();

// `bytes` signed with orvane-sign by the development publisher ("publisher")
// or the unrelated one ("other-publisher") as `product` of `version` (by
// default the print driver of the version the demo service announces); the
// test fails when signing does.
std::string SignedWith(const std::string& bytes, const std::string& publisher,
                       const std::string& product = "orvane-print-driver",
                       const std::string& version = "1.0.12.0");
// The same with a key and certificate of the test's own (PEM files).
std::string SignedWithFiles(const std::string& bytes, const std::string& keyFile, const std::string& certFile,
                            const std::string& product, const std::string& version);

// A certificate for the development publisher's key (or the key in
// `keyFile`, as after a renewal), issued by the development publisher
// authority like the real one, but valid from `notBeforeDays` to
// `notAfterDays` days from now and meant for `extendedKeyUsage` (OpenSSL's
// names, e.g. "codeSigning"). Written as PEM to `file`; the test fails when
// it cannot be made.
struct CertificateTerms {
    long notBeforeDays = -1;
    long notAfterDays = 30;
    std::string extendedKeyUsage = "codeSigning";
    std::string keyFile = {};
};
// A new RSA key (PEM, owner-only) for a renewed publisher certificate.
void WriteNewKey(const std::string& file);
void WriteDevPublisherCertificate(const std::string& file, const CertificateTerms& terms);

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
// "install"), in this process's environment; as the user and group `asUser`
// when given (through setpriv; needs root). Waits at most a minute.
ProbeRun RunProbe(const std::string& program, const std::string& operation,
                  std::optional<unsigned> asUser = std::nullopt);

// True once `path` holds a complete line, waiting at most `patience`.
bool WaitForMark(const std::string& path, std::chrono::milliseconds patience);

// The requests the service logged, one JSON text per line.
std::vector<std::string> LoggedRequests(const std::string& logFile);

} // namespace orvane::test
