#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvane::service {

struct ServiceOptions {
    int port = 0;
    std::string certificateFile;
    std::string keyFile;
    std::string fixturesDir;
    std::string outboxDir;

    // Faults, applied to requests whose path starts with faultPathPrefix.
    int delayMs = 0;
    // A request holds its reply until this file exists (at most
    // kLongestHold); it marks that it waits with the file "<name>.held".
    // Tests act while a request is surely in flight, then release it.
    std::string holdUntilFile;
    bool cutReply = false;
    std::optional<std::size_t> oversizeBytes;
    bool http500 = false;
    std::size_t chunkBytes = 0;
    std::string faultPathPrefix = "/";

    std::string requestLogFile;
};

// Reads the command line (without the program name); throws
// std::invalid_argument with a message for the user on a bad flag.
ServiceOptions ParseServiceOptions(const std::vector<std::string>& arguments);

inline constexpr const char* kUsage =
    "usage: orvane-fax-service --port N --cert FILE --key FILE --fixtures DIR --outbox DIR\n"
    "                          [--delay-ms N] [--hold-until FILE] [--cut-reply] [--oversize-bytes N]\n"
    "                          [--http500]"
    " [--chunk-bytes N] [--fault-path PREFIX] [--request-log FILE]\n";

} // namespace orvane::service
