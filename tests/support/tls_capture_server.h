#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

// A one-purpose HTTPS peer on 127.0.0.1: it records each request exactly as
// it arrived on the wire (request line, header lines in order, body) and
// answers every one with the same raw reply. Used where the order and
// spelling of what the client sends must be seen byte for byte.
class TlsCaptureServer {
public:
    // `rawReply` is sent as it stands (status line, headers, body);
    // `certificate` is the base name of a development certificate.
    explicit TlsCaptureServer(std::string rawReply, const std::string& certificate = "server");

    // After a request's head has arrived, read nothing more and never answer:
    // a peer that hangs in the middle of an upload.
    void StopReadingAfterHead() { stopReadingAfterHead_ = true; }
    ~TlsCaptureServer();
    TlsCaptureServer(const TlsCaptureServer&) = delete;
    TlsCaptureServer& operator=(const TlsCaptureServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

    // The raw requests received so far.
    std::vector<std::string> requests() const;

    // The header lines of a raw request, without the request line.
    static std::vector<std::string> HeaderLines(const std::string& rawRequest);
    // The request line ("GET /v1/me HTTP/1.1").
    static std::string RequestLine(const std::string& rawRequest);
    // A complete "200 OK" reply carrying `body`, closing the connection.
    static std::string OkReply(const std::string& body);

private:
    void Serve();
    void HandleConnection(int fd);

    std::string rawReply_;
    void* context_ = nullptr; // SSL_CTX
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopReadingAfterHead_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace orvane::test
