#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

// Called again and again while a request waits for the network, so that a
// window can keep painting.
using HttpWaitTick = std::function<void()>;

// One GET whose reply body is pulled by the caller, a piece at a time. Only a
// small buffer sits between the network and Read, so a reply of any size
// takes the same memory.
class HttpRequest {
public:
    struct Transfer;
    explicit HttpRequest(std::unique_ptr<Transfer> transfer);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Copies the next `max` bytes of the body into `buffer`, waiting for the
    // network as needed; fewer only where the body ends or the transfer
    // breaks off. The count, 0 once the whole body has been read, -1 when the
    // transfer failed (broken connection, stall) and nothing is left to read.
    std::int64_t Read(char* buffer, std::size_t max);

    // The announced body length; -1 when the reply announced none.
    std::int64_t ContentLength() const;

private:
    std::unique_ptr<Transfer> transfer_;
};

// The HTTPS client of the updater: HTTPS only, the server's certificate and
// name always verified (against ORVANE_CA_FILE when it is set), nothing taken
// from a cache, and a transfer that stays silent for ORVANE_STALL_SECONDS
// (default 120) given up.
class HttpSession {
public:
    // nullptr when the HTTP library cannot be started.
    static std::unique_ptr<HttpSession> Open(const std::string& agent);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends the request and waits for the reply's start. nullptr when the URL
    // cannot be opened: not an HTTPS URL, no connection, a refused
    // certificate, a stall, or a reply whose status is not a success (2xx).
    std::unique_ptr<HttpRequest> OpenUrl(const std::string& url, HttpWaitTick waitTick = {});

private:
    explicit HttpSession(std::string agent);
    std::string agent_;
};

// The URL in canonical form (unsafe characters encoded, dot segments
// resolved) when it is an HTTPS URL of at most kCanonicalUrlLimit characters;
// "" otherwise.
inline constexpr std::size_t kCanonicalUrlLimit = 1023;
std::string CanonicalUrl(const std::string& url);

} // namespace orvane
