// The settings store (cloudclient/settings_store.h) with section names, value
// names and values from outside, and the account reply that is stored in it
// pair by pair (StoreAccountReply). The first byte picks which; the texts
// before NULs are the names, the rest is the value or the reply.
//
// Every run starts from an empty store in a folder of its own, with no
// session bus, so that credentials are files like every other value and
// nothing reaches a real keyring.
#include "cloudclient/account.h"
#include "cloudclient/settings_store.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::ContainsAnyOf;
using orvane::fuzz::CountOf;
using orvane::fuzz::FuzzInput;

enum Operation : unsigned { SetThenGet, AccountReply, OperationCount };

// A value this long or longer reads as "".
constexpr std::size_t kUnreadableValueLength = 2000;

std::string g_store; // $XDG_CONFIG_HOME/Fax

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void EmptyTheStore() {
    std::error_code ignored;
    fs::remove_all(g_store, ignored);
}

// The value files of the store by their path, checking on the way that the
// store holds section folders and those hold value files, nothing else: a
// name from the network never steers a path out of its place.
std::map<fs::path, std::string> StoredValues() {
    std::map<fs::path, std::string> values;
    std::error_code error;
    for (fs::directory_iterator sections(g_store, error), end; !error && sections != end;
         sections.increment(error)) {
        Check(sections->is_directory() && !sections->is_symlink(), "the store holds section folders only");
        for (const auto& file : fs::directory_iterator(sections->path())) {
            Check(file.is_regular_file() && !file.is_symlink(), "a section folder holds value files only");
            values[file.path()] = ReadFileBytes(file.path());
        }
    }
    return values;
}

std::string ExpectedRead(const std::string& value) {
    return value.size() < kUnreadableValueLength ? value : std::string();
}

void CheckSetThenGet(FuzzInput& input) {
    const std::string section = input.Text();
    const std::string name = input.Text();
    const std::string otherName = input.Text();
    // Values hold any bytes but NUL.
    const std::string value = input.Text();
    const std::string otherValue = input.Text();
    EmptyTheStore();

    orvane::SetSetting(section, name, value);
    Check(orvane::GetSetting(section, name) == ExpectedRead(value), "a value set is read back as it was");
    Check(StoredValues().size() == 1, "a value set makes one file in the store");

    // A second name of the same section is a value of its own, whatever
    // the two names hold.
    orvane::SetSetting(section, otherName, otherValue);
    const bool sameName = otherName == name;
    Check(orvane::GetSetting(section, name) == ExpectedRead(sameName ? otherValue : value),
          "distinct names keep their values apart; the same name takes the newer one");
    Check(StoredValues().size() == (sameName ? 1u : 2u), "each name has one file of its own");
}

// Values are the pieces of the reply, stripped of braces and quotes, between
// commas and after the first colon; the account's default cover page goes
// last under its own name.
void CheckAccountReply(const std::string& reply) {
    EmptyTheStore();
    orvane::StoreAccountReply(reply);
    std::string flat = reply;
    std::erase_if(flat, [](char c) { return c == '{' || c == '}' || c == '"'; });
    const auto coverPage = orvane::AccountDefaultCoverPage(reply);
    const fs::path coverPageFile = fs::path(g_store) / orvane::kSettingsSection / "COVERPAGEID";

    const auto values = StoredValues();
    Check(values.size() <= CountOf(flat, ",") + 2, "no more values than the reply has pairs");
    for (const auto& [path, value] : values) {
        Check(path.parent_path().filename() == orvane::kSettingsSection, "an account is stored in Settings");
        if (coverPage && path == coverPageFile) {
            Check(value == *coverPage, "the default cover page is stored as COVERPAGEID");
            continue;
        }
        Check(Contains(flat, value) && !ContainsAnyOf(value, ",:"), "a stored value is one pair's value");
    }
    Check(!coverPage || values.contains(coverPageFile), "a default cover page is always stored");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string scratch = orvane::fuzz::MakeScratchFolder("settings");
    setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
    g_store = scratch + "/Fax";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    if (input.Choice(OperationCount) == SetThenGet) {
        CheckSetThenGet(input);
    } else {
        CheckAccountReply(input.Rest());
    }
    return 0;
}
