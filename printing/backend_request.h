#pragma once

#include "printing/job_spool.h"

#include <string>

namespace orvane {

struct BackendDevice {
    const char* uri;
    const char* model;
    const char* description;
};

// The devices the backend offers: one per front-end.
inline constexpr BackendDevice kBackendDevices[] = {
    {"orvane:/lumioui", "Orvane", "Orvane cloud fax (LumioUI)"},
    {"orvane:/norvikui", "Norvik", "Norvik fax (NorvikUI)"},
};

inline constexpr const char* kDefaultSpoolRoot = "/var/spool/orvane";

// What CUPS asks of the backend: argv "job user title copies options
// [file]", the device URI and content type from its environment.
struct BackendRequest {
    SpoolRequest spool;
    std::string file;  // "" for standard input
    std::string error; // why the request cannot be taken
};

// The program comes from the device URI ("orvane:/lumioui"), never from
// anything the printing program sent; the spool root is `spoolRoot` when
// given, else /var/spool/orvane. Any argument count but 6 or 7 is an error.
BackendRequest ReadBackendRequest(int argc, const char* const* argv, const char* deviceUri,
                                  const char* contentType, const char* spoolRoot);

} // namespace orvane
