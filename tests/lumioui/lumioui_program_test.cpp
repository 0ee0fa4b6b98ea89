// The lumioui program itself, started as an installer or a print driver
// would start it.
#include "cloudclient/settings_store.h"
#include "platform/process_runner.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace orvane {
namespace {

using test::FaxServiceOptions;
using test::FaxServiceProcess;
using test::ScopedApiBase;

struct SilentCase {
    std::vector<std::string> arguments;
    std::string storedKey;         // afterwards
    std::string sentAuthorization; // "" when no request may be made
};

TEST(LumioUiProgram, SilentSignInNeverShowsAWindowAndAlwaysExitsWithZero) {
    const SilentCase cases[] = {
        {{"/KEY=demo-key-0001"}, "demo-key-0001", "Driver demo-key-0001"},
        {{"/KEY=not-a-key"}, "", "Driver not-a-key"},
        // Whatever follows the switch is part of the key.
        {{"/KEY=demo-key-0001", "-x"}, "", "Driver demo-key-0001 -x"},
        {{"/KEY="}, "", ""},
    };
    for (const auto& c : cases) {
        test::TempDir config;
        test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
        // No display at all: a window would make the program fail.
        test::ScopedEnv noPlatform("QT_QPA_PLATFORM", "none-such");
        test::ScopedEnv noDisplay("DISPLAY", "");
        test::TempDir logs;
        FaxServiceProcess service(FaxServiceOptions{{"--request-log", logs / "requests.jsonl"}});
        ScopedApiBase base(service.baseUrl());

        std::vector<std::string> argv = {std::string(ORVANE_INSTALL_DIR) + "/lumioui"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProcessOutcome outcome =
            RunProcessAndWait(argv, {StreamMode::Null, StreamMode::Null, StreamMode::Null});
        ASSERT_TRUE(outcome.started);
        EXPECT_EQ(outcome.exitCode, 0) << c.arguments[0];
        EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), c.storedKey) << c.arguments[0];

        const std::string log = test::ReadFileBytes(logs / "requests.jsonl");
        if (c.sentAuthorization.empty()) {
            EXPECT_EQ(log, "") << "nothing is requested without a key";
        } else {
            EXPECT_NE(log.find("\"target\":\"/v1/me\""), std::string::npos) << log;
            EXPECT_NE(log.find(c.sentAuthorization), std::string::npos) << log;
        }
    }
}

} // namespace
} // namespace orvane
