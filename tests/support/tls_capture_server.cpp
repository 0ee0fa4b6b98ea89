/*
 * Serves TLS on a loopback port, records the raw bytes of each request it reads and answers with
 * one fixed reply. The constructor loads the certificate, binds the port and starts a thread;
 * Serve() accepts connections there and HandleConnection() takes each from handshake to reply.
 * Requests pass to the test's thread through requests_, which mutex_ guards. The destructor sets
 * stopping_, which the thread's waiting loops check, and joins the thread before it frees what the
 * thread uses.
 */
#include "tls_capture_server.h"

#include "fax_service_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::test {

namespace {

constexpr const char* kHeadEnd = "\r\n\r\n";

// Header names are compared in lower case, as HTTP ignores their case. "Content-Length: 12" gives
// 12, since stoul skips the leading space; without the header the result is 0, so the request ends
// with its head.
size_t ContentLength(const std::string& head) {
    for (const auto& line : TlsCaptureServer::HeaderLines(head)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        for (auto& c : name) {
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        if (name == "content-length") {
            return std::stoul(line.substr(colon + 1));
        }
    }
    return 0;
}

bool ExpectsContinue(const std::string& head) {
    for (const auto& line : TlsCaptureServer::HeaderLines(head)) {
        std::string lower = line;
        for (auto& c : lower) {
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        if (lower.starts_with("expect:") && lower.find("100-continue") != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

TlsCaptureServer::TlsCaptureServer(std::string rawReply, const std::string& certificate)
    : rawReply_(std::move(rawReply)) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, DevCertFile(certificate).c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, DevKeyFile(certificate).c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("cannot load the development certificate " + certificate);
    }
    context_ = ctx;

    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers
    // running side by side do not collide.
    address.sin_port = 0;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 8) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because Serve() uses the context and the listening socket at once.
    thread_ = std::thread([this] { Serve(); });
}

TlsCaptureServer::~TlsCaptureServer() {
    stopping_ = true;
    // Wakes a poll that is waiting on the socket; the descriptor is closed only after the join, so
    // the thread never polls a number that has been reused.
    shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) {
        thread_.join();
    }
    close(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::vector<std::string> TlsCaptureServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TlsCaptureServer::Serve() {
    while (!stopping_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        // The 100 ms limit makes the loop look at stopping_ again even when no client comes.
        if (poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        // Connections are handled one after another; a further client waits in the listen queue
        // meanwhile.
        HandleConnection(fd);
        close(fd);
    }
}

void TlsCaptureServer::HandleConnection(int fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return; // e.g. a client that refused our certificate
    }
    std::string received;
    char buffer[16384];
    size_t headEnd = std::string::npos;
    bool continued = false;
    while (true) {
        if (headEnd == std::string::npos) {
            headEnd = received.find(kHeadEnd);
        }
        // Keeps the connection open without reading the rest until the server is destroyed; such a
        // request is neither recorded nor answered.
        if (headEnd != std::string::npos && stopReadingAfterHead_) {
            while (!stopping_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            SSL_free(ssl);
            return;
        }
        if (headEnd != std::string::npos) {
            const std::string head = received.substr(0, headEnd + 4);
            // The go-ahead is sent once, and only while no byte of the body has arrived, since a
            // client that already sends is not waiting for it.
            if (!continued && ExpectsContinue(head) && received.size() == head.size()) {
                const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
                SSL_write(ssl, go.data(), static_cast<int>(go.size()));
                continued = true;
            }
            // With a head of 100 bytes, its blank line included, and a Content-Length of 20,
            // reading ends at 120 bytes.
            if (received.size() >= head.size() + ContentLength(head)) {
                break;
            }
        }
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        // The client closed or the read failed: what has arrived so far is still recorded below.
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the reply goes out, so a client that has its reply can already find the
        // request in requests().
        requests_.push_back(received);
    }
    SSL_write(ssl, rawReply_.data(), static_cast<int>(rawReply_.size()));
    SSL_shutdown(ssl);
    SSL_free(ssl);
}

std::vector<std::string> TlsCaptureServer::HeaderLines(const std::string& rawRequest) {
    std::vector<std::string> lines;
    const size_t headEnd = rawRequest.find(kHeadEnd);
    const std::string head = rawRequest.substr(0, headEnd);
    // Starting at the first line break skips the request line: "GET / HTTP/1.1\r\nHost:
    // a\r\nAccept: b" gives "Host: a" and "Accept: b".
    size_t position = head.find("\r\n");
    while (position != std::string::npos) {
        const size_t next = head.find("\r\n", position + 2);
        lines.push_back(
            head.substr(position + 2, next == std::string::npos ? std::string::npos : next - position - 2));
        position = next;
    }
    return lines;
}

std::string TlsCaptureServer::OkReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string TlsCaptureServer::RequestLine(const std::string& rawRequest) {
    // Without a line break, find gives npos and the whole text is returned.
    return rawRequest.substr(0, rawRequest.find("\r\n"));
}

} // namespace orvane::test
