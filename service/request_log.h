#pragma once

#include <httplib.h>

#include <fstream>
#include <mutex>
#include <string>

namespace orvane::service {

// One JSON line per request (method, raw target, decoded path, headers), so
// tests can see exactly what a client sent.
class RequestLog {
public:
    // Appends to `file`; throws std::runtime_error when it cannot be opened.
    explicit RequestLog(const std::string& file);

    void Append(const httplib::Request& request);

private:
    std::mutex mutex_;
    std::ofstream out_;
};

} // namespace orvane::service
