#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace orvane::test {

// One part of a multipart/form-data upload.
struct FormPart {
    std::string name{};
    std::string content{};
    // Empty for a plain form field.
    std::string filename{};
    std::string contentType{};
};

struct HttpsRequest {
    std::string url{};
    // Sent as "authorization: Driver <key>"; no header when empty.
    std::string key{};
    // A POST of these parts, in this order, when not empty.
    std::vector<FormPart> form{};
    long timeoutMs = 0;
    // Sends "..", "." segments as written instead of resolving them first.
    bool pathAsIs = false;
    // Keeps the chunked framing in the body instead of decoding it.
    bool rawTransfer = false;
};

struct HttpsReply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string contentType{};
    // The header block of the reply as received.
    std::string headers{};
    std::string body{};
};

// One request with libcurl, verifying the peer against the development CA.
HttpsReply Fetch(const HttpsRequest& request);

// The "authorization" header value for an application key.
std::string DriverAuthorization(const std::string& key);

} // namespace orvane::test
