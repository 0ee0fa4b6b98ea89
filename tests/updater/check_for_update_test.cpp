// CheckForUpdate against the substitute service, from this test program,
// which the build gave the version record 1.0.10.7.

#include "tests/support/required_condition.h"
#include "tests/updater/updater_test_support.h"
#include "updater/auto_updater.h"
#include "updater/network_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane::test {
namespace {

// server.json for the service: the offered version, after members that take
// `leadingBytes` bytes of the reply.
std::string ServerJson(const std::string& value, std::size_t leadingBytes = 0) {
    nlohmann::ordered_json server;
    server["printDriverVersion"] = {{"value", value}, {"updatedAt", "2026-11-30T12:00:00Z"}};
    if (leadingBytes > 0) {
        server["precedingMembers"] = {{"notice", std::string(leadingBytes, 'n')}};
    }
    return server.dump();
}

class CheckForUpdateTest : public ::testing::Test {
protected:
    // A machine with no network but loopback gets NotConnected before any request is made, which
    // would hide the results expected here.
    void SetUp() override { ORVANE_REQUIRE(IsMachineConnected(), kNeedsNetworkInterface); }

    // Holds the request log; the version cases make a folder each for their fixtures.
    TempDir folder_;
};

TEST_F(CheckForUpdateTest, ComparesTheOfferedVersionWithThisProgramsRecord) {
    struct Case {
        const char* name;
        std::string serverJson;
        int expected;
    };
    const Case cases[] = {
        {"same version", ServerJson("1.0.10"), UpToDate},
        {"same version, other revision", ServerJson("1.0.10.99"), UpToDate},
        {"older build", ServerJson("1.0.9"), UpToDate},
        {"newer build", ServerJson("1.0.11"), UpdateAvailable},
        {"newer minor", ServerJson("1.1.0"), UpdateAvailable},
        {"newer major", ServerJson("2.0.0"), UpdateAvailable},
        {"no digits", ServerJson("latest"), UpToDate},
        {"member within the first 4096 bytes", ServerJson("9.9.9", 3000), UpdateAvailable},
        {"member after the first 4096 bytes", ServerJson("9.9.9", 5000), UpToDate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the service, so it is destroyed after it: the fixtures stay in place for
        // as long as the service runs.
        TempDir caseFolder;
        FaxServiceProcess service(
            {.fixtures = MakeFixtures(caseFolder, SignedInstallerBytes(), c.serverJson)});
        ScopedUpdaterAddresses addresses(service);
        EXPECT_EQ(CAutoUpdater().CheckForUpdate(), c.expected);
    }
}

TEST_F(CheckForUpdateTest, HowTheServiceAnswersDecidesTheResult) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        std::string apiBaseSuffix;
        int expected;
    };
    // At 7 bytes a piece, the 18 letters of "printDriverVersion" span at least three pieces, so
    // the version is found only if the reply is put together first. A reply that opens but carries
    // no body has a result of its own, EmptyReply, apart from OpenFailed.
    const Case cases[] = {
        {"reply trickled in 7-byte pieces",
         {"--chunk-bytes", "7"},
         "",
         UpdateAvailable}, // the demo offers 1.0.12
        {"empty reply", {"--oversize-bytes", "0"}, "", EmptyReply},
        {"server error", {"--http500"}, "", OpenFailed},
        {"stalled service", {"--delay-ms", "30000"}, "", OpenFailed},
        {"unknown path", {}, "/v9", OpenFailed},
    };
    // One second against the stalled case's delay of 30000 ms: that case must end in OpenFailed
    // without sitting the delay out. The value holds for the other cases as well.
    ScopedEnv stall("ORVANE_STALL_SECONDS", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.faults;
        // Ties the faults to the one path that the check asks for. The "/v9" case has no fault;
        // its base address alone leads to a path the service does not know.
        arguments.insert(arguments.end(), {"--fault-path", "/server/info"});
        FaxServiceProcess service({.extraArguments = arguments});
        ScopedApiBase api(service.baseUrl() + c.apiBaseSuffix);
        EXPECT_EQ(CAutoUpdater().CheckForUpdate(), c.expected);
    }
}

TEST_F(CheckForUpdateTest, RefusesAnythingButVerifiedHttps) {
    // Both services run through all the cases, so in the first two a listener is present and the
    // refusal is not for want of a peer.
    FaxServiceProcess trusted;
    FaxServiceProcess untrusted({.certificate = "untrusted-server"});
    struct Case {
        const char* name;
        std::string apiBase;
    };
    const Case cases[] = {
        {"plain HTTP", "http://127.0.0.1:" + std::to_string(trusted.port())},
        {"a certificate of an unknown authority", untrusted.baseUrl()},
        {"no URL at all", "not a url"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedApiBase api(c.apiBase);
        EXPECT_EQ(CAutoUpdater().CheckForUpdate(), OpenFailed);
    }
}

TEST_F(CheckForUpdateTest, AsksTheServerItselfNeverACache) {
    const std::string log = folder_ / "requests.jsonl";
    FaxServiceProcess service({.extraArguments = {"--request-log", log}});
    ScopedApiBase api(service.baseUrl());
    EXPECT_EQ(CAutoUpdater().CheckForUpdate(), UpdateAvailable); // the demo offers 1.0.12
    // The service has ended before its log is read, so no line can still be on its way.
    service.Stop();

    const std::vector<std::string> requests = LoggedRequests(log);
    // One check makes exactly one request. The assertion also guards requests[0] below, which must
    // not be read from an empty log.
    ASSERT_EQ(requests.size(), 1u);
    const auto request = nlohmann::json::parse(requests[0]);
    EXPECT_EQ(request.at("method"), "GET");
    EXPECT_EQ(request.at("target"), "/server/info");
    const auto& headers = request.at("headers");
    EXPECT_EQ(headers.at("Cache-Control"), "no-cache");
    EXPECT_EQ(headers.at("Pragma"), "no-cache");
    EXPECT_EQ(headers.at("User-Agent"), "AutoUpdateAgent");
}

} // namespace
} // namespace orvane::test
