#include "request_log.h"

#include "reply.h"

#include <stdexcept>

namespace orvane::service {

namespace {

// Repeated header names are joined with ", " as HTTP allows, so the log
// stays one plain object per request.
Json HeadersObject(const httplib::Headers& headers) {
    Json object = Json::object();
    for (const auto& [name, value] : headers) {
        if (object.contains(name)) {
            object[name] = object[name].get<std::string>() + ", " + value;
        } else {
            object[name] = value;
        }
    }
    return object;
}

} // namespace

RequestLog::RequestLog(const std::string& file) : out_(file, std::ios::binary | std::ios::app) {
    if (!out_) {
        throw std::runtime_error("cannot open the request log " + file);
    }
}

void RequestLog::Append(const httplib::Request& request) {
    Json line;
    line["method"] = request.method;
    line["target"] = request.target;
    line["path"] = request.path;
    line["headers"] = HeadersObject(request.headers);
    std::lock_guard lock(mutex_);
    out_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    out_.flush();
}

} // namespace orvane::service
