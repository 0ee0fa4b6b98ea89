// The settings store from the command line, so that tests can drive it from
// several real processes at once:
//   set SECTION NAME VALUE
//   get SECTION NAME                      prints the value's bytes, nothing else
//   write-many SECTION PREFIX COUNT [SHARED]
//                                         stores COUNT values (see
//                                         settings_tool_values.h), each also
//                                         under the name SHARED when given
//   rewrite-forever SECTION NAME SIZE     stores SIZE copies of one letter,
//                                         the next letter each round, until
//                                         killed
#include "cloudclient/settings_store.h"
#include "tests/settings/settings_tool_values.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2;
constexpr int kLetterCount = 26;

int Set(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return kUsageError;
    }
    orvane::SetSetting(args[0], args[1], args[2]);
    return 0;
}

int Get(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return kUsageError;
    }
    const std::string value = orvane::GetSetting(args[0], args[1]);
    return std::fwrite(value.data(), 1, value.size(), stdout) == value.size() ? 0 : 1;
}

int WriteMany(const std::vector<std::string>& args) {
    if (args.size() != 3 && args.size() != 4) {
        return kUsageError;
    }
    const int count = std::stoi(args[2]);
    for (int index = 0; index < count; ++index) {
        const std::string value = orvane::test::ManyValue(args[1], index);
        orvane::SetSetting(args[0], orvane::test::ManyValueName(args[1], index), value);
        if (args.size() == 4) {
            orvane::SetSetting(args[0], args[3], value);
        }
    }
    return 0;
}

int RewriteForever(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return kUsageError;
    }
    const auto size = static_cast<std::size_t>(std::stoul(args[2]));
    for (unsigned long round = 0;; ++round) {
        orvane::SetSetting(args[0], args[1],
                           std::string(size, static_cast<char>('A' + round % kLetterCount)));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return kUsageError;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "set") {
            return Set(args);
        }
        if (command == "get") {
            return Get(args);
        }
        if (command == "write-many") {
            return WriteMany(args);
        }
        if (command == "rewrite-forever") {
            return RewriteForever(args);
        }
    } catch (const std::exception&) {
        // A count or size that is not a number.
    }
    return kUsageError;
}
