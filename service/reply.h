#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace orvane::service {

// The clients read replies as text and depend on member order, so every
// object keeps the order in which its members were added (or read).
using Json = nlohmann::ordered_json;

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

// What an operation answers, before any fault changes how it is delivered.
struct Reply {
    int status = 200;
    std::string contentType = kJsonContentType;
    std::string body;
    // When set, the body is this file's content, read while it is sent, so
    // that a large download never sits in memory.
    std::filesystem::path file{};
};

// Compact JSON, as the real service sends it.
inline Reply JsonReply(int status, const Json& value) {
    return Reply{status, kJsonContentType, value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

} // namespace orvane::service
