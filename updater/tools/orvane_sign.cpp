// orvane-sign: signs program files for the updater. The build runs it on the
// programs that must carry the publisher's signature; tests use it to make
// signed and foreign-signed installers.

#include "updater/file_signing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitBadArguments = 2;
constexpr int kExitFailure = 1;
constexpr const char* kUsage = "usage: orvane-sign --key KEY.pem --cert CERT.pem FILE...\n";

struct Arguments {
    std::string keyFile;
    std::string certificateFile;
    std::vector<std::string> files;
};

bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--key" || argument == "--cert") && i + 1 < argc) {
            (argument == "--key" ? arguments.keyFile : arguments.certificateFile) = argv[++i];
        } else if (argument.starts_with("--")) {
            return false;
        } else {
            arguments.files.push_back(argument);
        }
    }
    return !arguments.keyFile.empty() && !arguments.certificateFile.empty() && !arguments.files.empty();
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }
    for (const std::string& file : arguments.files) {
        std::string error;
        if (!orvane::SignFile(file, arguments.keyFile, arguments.certificateFile, error)) {
            std::fprintf(stderr, "orvane-sign: %s\n", error.c_str());
            return kExitFailure;
        }
    }
    return 0;
}
