#pragma once

#include "temp_dir.h"
#include "tests/support/build_paths.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

struct FaxServiceOptions {
    // Further flags of the service, e.g. {"--delay-ms", "3000"}.
    std::vector<std::string> extraArguments{};
    std::string fixtures = orvane::test::kServiceFixtures;
    // Base name of the certificate and key in the development folder:
    // "server" (trusted through the development CA) or "untrusted-server".
    std::string certificate = "server";
};

// The substitute cloud service as a real process on 127.0.0.1, on a port of
// its own choosing, with an outbox folder of its own; stopped on destruction.
class FaxServiceProcess {
public:
    explicit FaxServiceProcess(FaxServiceOptions options = {});
    ~FaxServiceProcess();
    FaxServiceProcess(const FaxServiceProcess&) = delete;
    FaxServiceProcess& operator=(const FaxServiceProcess&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string baseUrl() const;
    // The folder where the service records every accepted fax.
    std::string outbox() const { return outbox_.path(); }
    void Stop();

private:
    TempDir outbox_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The development CA that signs the trusted test certificate.
std::string DevCaFile();
std::string DevCertFile(const std::string& baseName);
std::string DevKeyFile(const std::string& baseName);

// Points the programs' API base address and trusted CA at a test peer for
// the lifetime of the guard.
class ScopedApiBase {
public:
    explicit ScopedApiBase(const std::string& baseUrl);

private:
    ScopedEnv base_;
    ScopedEnv ca_;
};

} // namespace orvane::test
