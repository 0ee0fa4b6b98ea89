// orvane-sign: signs program files for the updater. The build runs it on the
// programs that must carry the publisher's signature; tests use it to make
// signed and foreign-signed installers. Every signature names the program
// (--product) and its version (--version a.b.c.d) in its signed attributes.

#include "updater/file_signing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitBadArguments = 2;
constexpr int kExitFailure = 1;
constexpr const char* kUsage =
    "usage: orvane-sign --key KEY.pem --cert CERT.pem --product NAME --version A.B.C.D FILE...\n";

struct Arguments {
    std::string keyFile;
    std::string certificateFile;
    orvane::ReleaseIdentity identity;
    std::vector<std::string> files;
};

// The field that an option with a value fills; null for any other argument.
std::string* OptionValue(const std::string& argument, Arguments& arguments) {
    if (argument == "--key") {
        return &arguments.keyFile;
    }
    if (argument == "--cert") {
        return &arguments.certificateFile;
    }
    if (argument == "--product") {
        return &arguments.identity.product;
    }
    if (argument == "--version") {
        return &arguments.identity.version;
    }
    return nullptr;
}

bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (std::string* value = OptionValue(argument, arguments); value && i + 1 < argc) {
            *value = argv[++i];
        } else if (argument.starts_with("--")) {
            return false;
        } else {
            arguments.files.push_back(argument);
        }
    }
    return !arguments.keyFile.empty() && !arguments.certificateFile.empty() &&
           !arguments.identity.product.empty() && !arguments.identity.version.empty() &&
           !arguments.files.empty();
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
        if (!orvane::SignFile(file, arguments.keyFile, arguments.certificateFile, arguments.identity,
                              error)) {
            std::fprintf(stderr, "orvane-sign: %s\n", error.c_str());
            return kExitFailure;
        }
    }
    return 0;
}
