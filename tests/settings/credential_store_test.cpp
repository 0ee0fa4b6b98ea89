// The application key in a real Secret Service: a gnome-keyring-daemon of the
// test's own on a private session bus (run through run_in_private_session.sh).
// Programs without a session bus (the settings tool, lumioui) run as real
// processes with the bus taken out of their environment.
#include "cloudclient/settings_store.h"
#include "tests/settings/keyring_session.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kToolLimit = std::chrono::seconds(30);
constexpr auto kProgramLimit = std::chrono::seconds(60);
constexpr int kUserOnlyFile = 0600;
// The longest value that can be read back: 1999 characters return whole, while 2000 read as an
// empty string.
constexpr std::size_t kLongestValue = 1999;
constexpr int kFirstNonNulByte = 1;
constexpr int kLastByte = 255;
constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
// The tests control this variable as well as the bus address, because a socket named "bus" in the
// runtime folder serves as the session bus when no address is set.
constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";
constexpr const char* kPathAddressPrefix = "unix:path=";

// Gives 255 bytes, 1 to 255. The counter is an int because an unsigned char would wrap from 255 to
// 0 and the loop would not end. The result is not valid UTF-8, so it shows whether a value
// survives storage as raw bytes.
std::string AllBytesButNul() {
    std::string bytes;
    for (int byte = kFirstNonNulByte; byte <= kLastByte; ++byte) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

std::string ToolPath() {
    return std::string(orvane::test::kTestToolsDir) + "/settings_store_tool";
}

// Every file below the folder whose bytes contain `text`.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
    std::vector<std::string> holding;
    // The iterator throws if the folder does not exist, so call this after something has been
    // stored. It does not follow links to directories.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && ReadFileBytes(entry.path()).find(text) != std::string::npos) {
            holding.push_back(entry.path());
        }
    }
    return holding;
}

// One keyring serves the whole suite, but each test gets a config folder of its own. Secrets are
// filed under that folder, so a key left by one test is not found by the next, and nothing has to
// be cleared in between.
class KeyringCredentialsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keyring_ = std::make_unique<PrivateKeyring>(); }
    static void TearDownTestSuite() { keyring_.reset(); }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a keyring that did not
    // start is reported by its reason and not by a string of misleading mismatches.
    void SetUp() override { ASSERT_EQ(keyring_->failure(), "") << "the test's keyring is not available"; }

    // The config folder is printable ASCII, so the store's attribute in the
    // keyring is its folder as it stands.
    std::string StoreAttribute() const { return config_ + "/Fax/"; }
    std::string PlainFile(const std::string& name) const { return config_ + "/Fax/Settings/" + name; }
    // Asks the keyring directly instead of going through GetSetting, so a test can tell where a
    // value really lies. No such secret gives nullopt, which differs from a stored empty string.
    std::optional<std::string> InKeyring(const std::string& name) const {
        return KeyringSecret(StoreAttribute(), kSettingsSection, name);
    }

    // The settings tool as a program of its own, with the environment changed.
    // `launcher` (a program and its arguments) runs it when given.
    FinishedProcess Tool(const std::vector<std::string>& args, const EnvironmentChanges& changes = {},
                         const std::vector<std::string>& launcher = {}) const {
        // The launcher comes first, so ownBus with a "get" call gives `dbus-run-session -- <tool>
        // get ...`.
        std::vector<std::string> argv = launcher;
        argv.push_back(ToolPath());
        argv.insert(argv.end(), args.begin(), args.end());
        FinishedProcess tool = RunWithTimeLimit(argv, changes, kToolLimit);
        // These are EXPECT and not ASSERT because ASSERT returns without a value, which a function
        // with a result can't do. `args` must not be empty, since the messages use args[0].
        EXPECT_TRUE(tool.started) << "settings_store_tool could not be started";
        EXPECT_TRUE(tool.endedInTime)
            << "settings_store_tool " << args[0] << " did not end within " << kToolLimit.count() << " s";
        EXPECT_EQ(tool.exitCode, 0) << "settings_store_tool " << args[0];
        return tool;
    }

    static std::unique_ptr<PrivateKeyring> keyring_;
    // The order of these members matters: config_ is built from temp_ and configHome_ from
    // config_, and members are initialised in the order of their declaration. Destruction runs the
    // other way, so the environment change ends before the folder object does.
    TempDir temp_;
    const std::string config_ = temp_ / "config";
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_};
};

std::unique_ptr<PrivateKeyring> KeyringCredentialsTest::keyring_;

TEST_F(KeyringCredentialsTest, KeyIsKeptInTheKeyringAndOtherValuesInFiles) {
    // Spaces, quotes and a percent sign are characters that quoting or escaping on the way to the
    // keyring could alter.
    const std::string key = "demo key \"0001\" 100%";
    SetSetting(kSettingsSection, "USERNAME", key);
    SetSetting(kSettingsSection, "PASSWORD", key);
    SetSetting(kSettingsSection, "userId", "u-1001");
    SetSetting(kSettingsSection, "COVERPAGEID", "cp-102");

    EXPECT_EQ(InKeyring("USERNAME"), key);
    EXPECT_EQ(InKeyring("PASSWORD"), key);
    EXPECT_FALSE(FileExists(PlainFile("USERNAME")));
    EXPECT_FALSE(FileExists(PlainFile("PASSWORD")));
    // Searches every file under the config folder, so a copy of the key under some other name
    // would be found too.
    EXPECT_EQ(FilesHolding(config_, key), std::vector<std::string>{});
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), key);
    EXPECT_EQ(GetSetting(kSettingsSection, "PASSWORD"), key);
    // Another process reads the same key.
    EXPECT_EQ(Tool({"get", kSettingsSection, "USERNAME"}).output, key);

    EXPECT_EQ(ReadFileBytes(PlainFile("userId")), "u-1001");
    EXPECT_EQ(ReadFileBytes(PlainFile("COVERPAGEID")), "cp-102");
    EXPECT_EQ(InKeyring("userId"), std::nullopt);
    EXPECT_EQ(InKeyring("COVERPAGEID"), std::nullopt);
}

TEST_F(KeyringCredentialsTest, KeyFromTheKeyringKeepsTheStoreLimits) {
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), "") << "nothing stored yet";
    struct Case {
        std::string value;
        std::string expectedRead;
    };
    const std::vector<Case> cases = {
        {"demo-key-0001", "demo-key-0001"},
        {AllBytesButNul(), AllBytesButNul()},
        {std::string(kLongestValue, 'k'), std::string(kLongestValue, 'k')},
        // Kept, but too long to read back.
        {std::string(kLongestValue + 1, 'k'), ""},
        {"", ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // Each case overwrites the same setting. The plain file must stay absent even for the
        // value that is too long to read back, so the length limit does not send a key to the file
        // instead.
        SetSetting(kSettingsSection, "PASSWORD", cases[i].value);
        EXPECT_EQ(GetSetting(kSettingsSection, "PASSWORD"), cases[i].expectedRead);
        EXPECT_FALSE(FileExists(PlainFile("PASSWORD")));
    }
}

TEST_F(KeyringCredentialsTest, PlainKeyOfAnEarlierRunIsReadThenMovedIntoTheKeyring) {
    // An earlier run without a session bus, e.g. an installer's sign-in.
    Tool({"set", kSettingsSection, "USERNAME", "old-key"}, {{kBusVariable, std::nullopt}});
    // Fixes the starting point: the bus was removed for the tool's process alone, so the key is in
    // the plain file while this process can still ask the keyring.
    ASSERT_EQ(ReadFileBytes(PlainFile("USERNAME")), "old-key");
    EXPECT_EQ(FileMode(PlainFile("USERNAME")), kUserOnlyFile);
    EXPECT_EQ(InKeyring("USERNAME"), std::nullopt);

    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), "old-key");
    EXPECT_EQ(ReadFileBytes(PlainFile("USERNAME")), "old-key") << "reading moves nothing";
    EXPECT_EQ(InKeyring("USERNAME"), std::nullopt);

    // Writing is what moves the key: the new value goes to the keyring and the plain file
    // disappears.
    SetSetting(kSettingsSection, "USERNAME", "new-key");
    EXPECT_EQ(InKeyring("USERNAME"), "new-key");
    EXPECT_FALSE(FileExists(PlainFile("USERNAME")));
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), "new-key");
}

TEST_F(KeyringCredentialsTest, KeyWrittenWithoutTheKeyringOutranksAnOlderSecret) {
    SetSetting(kSettingsSection, "USERNAME", "desktop-key");
    // A later sign-in that found no session bus.
    Tool({"set", kSettingsSection, "USERNAME", "installer-key"}, {{kBusVariable, std::nullopt}});
    ASSERT_EQ(InKeyring("USERNAME"), "desktop-key");
    ASSERT_EQ(ReadFileBytes(PlainFile("USERNAME")), "installer-key");

    // Both places now hold a key, and the plain file wins. A write that reaches the keyring
    // removes the file, so a file that exists was written after the secret.
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), "installer-key");
    // Storing the value that is already current still has an effect: it replaces the outdated
    // secret and removes the file.
    SetSetting(kSettingsSection, "USERNAME", "installer-key");
    EXPECT_EQ(InKeyring("USERNAME"), "installer-key");
    EXPECT_FALSE(FileExists(PlainFile("USERNAME")));
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), "installer-key");
}

TEST_F(KeyringCredentialsTest, WithoutAWorkingSecretServiceTheKeyStaysInTheUserOnlyFile) {
    const std::string noRuntimeBus = temp_ / "runtime without a bus";
    fs::create_directories(noRuntimeBus);
    // For a bus of its own, where the Secret Service is started on demand
    // and finds no keyring (and cannot ask for one without a display).
    const std::string ownRuntime = temp_ / "own runtime";
    fs::create_directories(ownRuntime);
    // The XDG base directory rules want a runtime folder open to its owner alone, mode 0700.
    fs::permissions(ownRuntime, fs::perms::owner_all);
    const std::vector<std::string> ownBus = {"dbus-run-session", "--"};
    // With a display, GLib would start a bus through dbus-launch when it
    // finds none; this one only records that it was asked.
    const std::string programs = temp_ / "programs";
    const std::string launched = temp_ / "dbus-launch was run";
    fs::create_directories(programs);
    // The path is in single quotes because it contains spaces. Exit status 1 without output means
    // the caller gets no bus address.
    WriteFileBytes(programs + "/dbus-launch", "#!/bin/sh\ntouch '" + launched + "'\nexit 1\n");
    fs::permissions(programs + "/dbus-launch", fs::perms::owner_all);
    const ScopedEnv display("DISPLAY", ":98");
    const ScopedEnv path("PATH", programs + ":" + std::getenv("PATH"));
    struct Case {
        const char* what;
        EnvironmentChanges environment;
        std::vector<std::string> launcher;
    };
    // The first two cases close both ways to a bus, the address variable and the runtime folder.
    // In the third, `/` binds tighter than `+`, so the path is joined first and gives
    // "unix:path=<temp>/no bus here", a well-formed address without a socket. The last case has a
    // working bus but no keyring behind it.
    const std::vector<Case> cases = {
        {"no session bus", {{kBusVariable, std::nullopt}, {kRuntimeVariable, noRuntimeBus}}, {}},
        {"an empty bus address", {{kBusVariable, ""}, {kRuntimeVariable, std::nullopt}}, {}},
        {"a bus address where nobody listens",
         {{kBusVariable, std::string(kPathAddressPrefix) + temp_ / "no bus here"}},
         {}},
        {"a bus address of an unknown kind", {{kBusVariable, "nonesuch:path=/nowhere"}}, {}},
        {"a Secret Service without a keyring",
         {{kRuntimeVariable, ownRuntime}, {"XDG_DATA_HOME", temp_ / "no keyrings"}},
         ownBus},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // All cases write the same file, so the number in the key keeps a value left by the
        // previous case from passing for this one.
        const std::string key = "plain-key-" + std::to_string(i);
        Tool({"set", kSettingsSection, "USERNAME", key}, cases[i].environment, cases[i].launcher);
        EXPECT_EQ(ReadFileBytes(PlainFile("USERNAME")), key);
        EXPECT_EQ(FileMode(PlainFile("USERNAME")), kUserOnlyFile);
        // This asks the suite's own keyring from the test process, whose bus is unaffected by the
        // environment of the case.
        EXPECT_EQ(InKeyring("USERNAME"), std::nullopt);
        EXPECT_EQ(Tool({"get", kSettingsSection, "USERNAME"}, cases[i].environment, cases[i].launcher).output,
                  key);
    }
    EXPECT_FALSE(FileExists(launched)) << "a session bus was started on the program's behalf";
}

TEST_F(KeyringCredentialsTest, BusInTheRuntimeFolderCountsAsTheSessionBus) {
    const std::string address = std::getenv(kBusVariable) ? std::getenv(kBusVariable) : "";
    // rfind() with position 0 can match only at the start, so this is a test for the prefix.
    ASSERT_EQ(address.rfind(kPathAddressPrefix, 0), 0u) << "the private bus listens at no path: " << address;
    // Cuts the path out of the address. For "unix:path=/tmp/x,guid=ab" the prefix has 10
    // characters and the comma is at 16, so 6 characters remain: "/tmp/x". Without a comma find()
    // gives npos, and the length is still so large that substr() takes everything to the end.
    const std::string socketPath = address.substr(std::string(kPathAddressPrefix).size(),
                                                  address.find(',') - std::string(kPathAddressPrefix).size());
    const std::string runtime = temp_ / "runtime";
    fs::create_directories(runtime);
    // Connecting through the link reaches the private bus, so the runtime folder offers the same
    // keyring that InKeyring looks in.
    fs::create_symlink(socketPath, runtime + "/bus");

    const EnvironmentChanges onlyRuntimeBus = {{kBusVariable, std::nullopt}, {kRuntimeVariable, runtime}};
    Tool({"set", kSettingsSection, "USERNAME", "runtime-bus-key"}, onlyRuntimeBus);
    EXPECT_EQ(InKeyring("USERNAME"), "runtime-bus-key");
    EXPECT_FALSE(FileExists(PlainFile("USERNAME")));
    EXPECT_EQ(Tool({"get", kSettingsSection, "USERNAME"}, onlyRuntimeBus).output, "runtime-bus-key");
}

TEST_F(KeyringCredentialsTest, StoresInFoldersOfAnyBytesKeepKeysOfTheirOwn) {
    // The second folder's name is the first one's as the keyring writes it.
    struct Case {
        std::string folder;
        std::string storeAttribute;
        std::string key;
    };
    // Bytes outside printable ASCII are written as % and two hex digits, so \xFF becomes "%FF",
    // and the percent sign itself becomes "%25". Without that last rule both folders would get the
    // same attribute and share one key: "100%" is written "100%25", and a folder really named
    // "100%25" is written "100%2525".
    const std::vector<Case> cases = {
        {temp_ / "odd \"quoted\" 100% caf\xC3\xA9 \xFF\x01",
         temp_ / "odd \"quoted\" 100%25 caf%C3%A9 %FF%01/Fax/", "first-key"},
        {temp_ / "odd \"quoted\" 100%25 caf%C3%A9 %FF%01",
         temp_ / "odd \"quoted\" 100%2525 caf%25C3%25A9 %25FF%2501/Fax/", "second-key"},
    };
    // Both keys are stored before either is read. If the two folders shared an entry, the second
    // write would replace the first key and the loop below would notice.
    for (const auto& c : cases) {
        ScopedEnv home("XDG_CONFIG_HOME", c.folder);
        SetSetting(kSettingsSection, "USERNAME", c.key);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ScopedEnv home("XDG_CONFIG_HOME", c.folder);
        EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), c.key);
        EXPECT_EQ(KeyringSecret(c.storeAttribute, kSettingsSection, "USERNAME"), c.key);
        EXPECT_FALSE(FileExists(c.folder + "/Fax/Settings/USERNAME"));
    }
}

TEST_F(KeyringCredentialsTest, InstallerSignInKeepsTheKeyInTheKeyringWhenTheSessionHasOne) {
    struct Case {
        const char* what;
        EnvironmentChanges environment;
        bool inKeyring;
    };
    const std::vector<Case> cases = {
        {"a session with a keyring", {}, true},
        {"no session bus", {{kBusVariable, std::nullopt}, {kRuntimeVariable, std::nullopt}}, false},
    };
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string config = temp_ / ("installer " + std::to_string(i));
        ScopedEnv configHome("XDG_CONFIG_HOME", config);
        EnvironmentChanges environment = cases[i].environment;
        // No display at all: a window would make the program fail.
        environment.push_back({"QT_QPA_PLATFORM", "none-such"});

        const FinishedProcess lumioui =
            RunWithTimeLimit({std::string(orvane::test::kInstallDir) + "/lumioui", "/KEY=demo-key-0001"},
                             environment, kProgramLimit);
        ASSERT_TRUE(lumioui.started);
        ASSERT_TRUE(lumioui.endedInTime)
            << "lumioui /KEY= did not end within " << kProgramLimit.count() << " s";
        EXPECT_EQ(lumioui.exitCode, 0);

        const std::string settings = config + "/Fax/Settings/";
        // The user id goes to a plain file in both cases. It comes from the account, so it shows
        // that the sign-in reached the service before the place of the key is judged.
        EXPECT_EQ(ReadFileBytes(settings + "userId"), "u-1001") << "the account was stored";
        for (const char* name : {"USERNAME", "PASSWORD"}) {
            SCOPED_TRACE(name);
            // InKeyring would look under the fixture's own folder, so the secret is asked for with
            // the folder of this case.
            const std::optional<std::string> secret = KeyringSecret(config + "/Fax/", kSettingsSection, name);
            if (cases[i].inKeyring) {
                EXPECT_EQ(secret, "demo-key-0001");
                EXPECT_FALSE(FileExists(settings + name));
            } else {
                EXPECT_EQ(secret, std::nullopt);
                EXPECT_EQ(ReadFileBytes(settings + name), "demo-key-0001");
                // Without a keyring the key lies in the file as plain text, so the file must be
                // readable and writable by its owner alone.
                EXPECT_EQ(FileMode(settings + name), kUserOnlyFile);
            }
        }
    }
}

} // namespace
} // namespace orvane::test
