/*
 * Turns a backend's arguments and environment into a spool request. It checks the argument count,
 * then the URI, and returns at the first failure with `error` set and the other fields left at
 * their defaults, so callers must look at `error` first.
 */
#include "backend_request.h"

namespace orvane {

namespace {

// Both counts include argv[0], so 6 means five arguments after the program's name.
constexpr int kArgumentsWithoutFile = 6;
constexpr int kArgumentsWithFile = 7;
constexpr int kJobIdArgument = 1;
constexpr int kUserArgument = 2;
constexpr int kTitleArgument = 3;
constexpr int kFileArgument = 6;
constexpr const char* kUriPrefix = "orvane:/";
constexpr const char* kDefaultContentType = "application/octet-stream";

} // namespace

BackendRequest ReadBackendRequest(int argc, const char* const* argv, const char* deviceUri,
                                  const char* contentType, const char* spoolRoot) {
    BackendRequest request;
    if (argc != kArgumentsWithoutFile && argc != kArgumentsWithFile) {
        request.error = "usage: orvane job-id user title copies options [file]";
        return request;
    }
    const std::string uri = deviceUri ? deviceUri : "";
    const std::string prefix = kUriPrefix;
    // A missing URI became "" above and fails here too.
    if (uri.compare(0, prefix.size(), prefix) != 0) {
        request.error = "the device URI is not an Orvane printer's";
        return request;
    }
    // "orvane:/lumioui" leaves "lumioui"; whether such a program exists is not checked here, but
    // by SpoolJobForUser.
    request.spool.program = uri.substr(prefix.size());
    request.spool.spoolRoot = spoolRoot && *spoolRoot ? spoolRoot : kDefaultSpoolRoot;
    request.spool.jobId = argv[kJobIdArgument];
    request.spool.userName = argv[kUserArgument];
    request.spool.title = argv[kTitleArgument];
    request.spool.contentType = contentType && *contentType ? contentType : kDefaultContentType;
    if (argc == kArgumentsWithFile) {
        request.file = argv[kFileArgument];
    }
    return request;
}

} // namespace orvane
