#include "updater_http.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kHttpsScheme = "https";
constexpr const char* kCaFileVariable = "ORVANE_CA_FILE";
constexpr const char* kStallSecondsVariable = "ORVANE_STALL_SECONDS";
constexpr long kDefaultStallSeconds = 120;
constexpr long kMaxRedirects = 10;
// Between two wait ticks; short enough for a window to paint smoothly.
constexpr int kWaitTickMs = 40;
// Room for a few of the library's pieces (each at most CURL_MAX_WRITE_SIZE).
constexpr std::size_t kBufferBytes = 4 * CURL_MAX_WRITE_SIZE;
constexpr long kFirstSuccessStatus = 200;
constexpr long kLastSuccessStatus = 299;
// Never served from a cache on the way: the reply must come from the server.
const char* const kNoCacheHeaders[] = {"Cache-Control: no-cache", "Pragma: no-cache"};

long StallSeconds() {
    const char* configured = std::getenv(kStallSecondsVariable);
    const long seconds = configured ? std::strtol(configured, nullptr, 10) : 0;
    return seconds > 0 ? seconds : kDefaultStallSeconds;
}

class CurlUrl {
public:
    CurlUrl() : url_(curl_url()) {}
    ~CurlUrl() { curl_url_cleanup(url_); }
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    CURLU* get() const { return url_; }

private:
    CURLU* url_;
};

std::string UrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) {
        return {};
    }
    std::string result = text;
    curl_free(text);
    return result;
}

} // namespace

// The library's transfer and the bytes it has handed over but the caller has
// not read yet.
struct HttpRequest::Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    HttpWaitTick waitTick;

    std::vector<char> buffer = std::vector<char>(kBufferBytes);
    std::size_t begin = 0; // first unread byte
    std::size_t end = 0;   // one past the last unread byte
    bool paused = false;   // the library holds a piece that did not fit
    bool done = false;
    CURLcode result = CURLE_OK;

    ~Transfer() {
        if (multi && easy) {
            curl_multi_remove_handle(multi, easy);
        }
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }

    std::size_t Available() const { return end - begin; }

    // Takes a piece from the library, or asks it to hold the piece (pause)
    // until the caller has read enough to make room.
    std::size_t Accept(const char* data, std::size_t bytes) {
        if (Available() == 0) {
            begin = end = 0;
        }
        if (buffer.size() - end < bytes && begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, Available());
            end -= begin;
            begin = 0;
        }
        if (buffer.size() - end < bytes) {
            if (Available() > 0) {
                paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            buffer.resize(bytes); // larger than the library promises; still one piece
        }
        std::memcpy(buffer.data() + end, data, bytes);
        end += bytes;
        return bytes;
    }

    // Moves the transfer on: lets a held piece in, works the connection, and
    // waits (one tick at most) when that brought nothing.
    void Pump() {
        if (paused) {
            paused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        CollectResult();
        if (!done && Available() == 0) {
            curl_multi_poll(multi, nullptr, 0, kWaitTickMs, nullptr);
            if (waitTick) {
                waitTick();
            }
        }
    }

    void CollectResult() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                done = true;
                result = message->data.result;
            }
        }
    }

    long Status() const {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
};

namespace {

std::size_t WriteToTransfer(char* data, std::size_t size, std::size_t count, void* userData) {
    return static_cast<HttpRequest::Transfer*>(userData)->Accept(data, size * count);
}

void TrustConfiguredCa(CURL* easy) {
    const char* caFile = std::getenv(kCaFileVariable);
    if (caFile && *caFile) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
}

void ConfigureTransfer(HttpRequest::Transfer& transfer, const std::string& agent) {
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kHttpsScheme);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kHttpsScheme);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    TrustConfiguredCa(easy);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    for (const char* line : kNoCacheHeaders) {
        transfer.headers = curl_slist_append(transfer.headers, line);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A server that stops answering ends the transfer instead of holding the
    // caller for ever; a transfer paused by the caller is not counted.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, StallSeconds());
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, StallSeconds());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToTransfer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
}

bool IsSuccessStatus(long status) {
    return status >= kFirstSuccessStatus && status <= kLastSuccessStatus;
}

} // namespace

HttpRequest::HttpRequest(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

HttpRequest::~HttpRequest() = default;

std::int64_t HttpRequest::Read(char* buffer, std::size_t max) {
    Transfer& transfer = *transfer_;
    std::size_t copied = 0;
    while (copied < max) {
        while (transfer.Available() == 0 && !transfer.done) {
            transfer.Pump();
        }
        if (transfer.Available() == 0) {
            break; // the body is over, or the transfer failed
        }
        const std::size_t count = std::min(max - copied, transfer.Available());
        std::memcpy(buffer + copied, transfer.buffer.data() + transfer.begin, count);
        transfer.begin += count;
        copied += count;
    }
    if (copied > 0) {
        return static_cast<std::int64_t>(copied); // a failure shows at the next read
    }
    return transfer.result == CURLE_OK ? 0 : -1;
}

std::int64_t HttpRequest::ContentLength() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        return -1;
    }
    return length;
}

std::unique_ptr<HttpSession> HttpSession::Open(const std::string& agent) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return nullptr;
    }
    return std::unique_ptr<HttpSession>(new HttpSession(agent));
}

HttpSession::HttpSession(std::string agent) : agent_(std::move(agent)) {}

HttpSession::~HttpSession() {
    curl_global_cleanup();
}

std::unique_ptr<HttpRequest> HttpSession::OpenUrl(const std::string& url, HttpWaitTick waitTick) {
    auto transfer = std::make_unique<HttpRequest::Transfer>();
    transfer->url = CanonicalUrl(url);
    transfer->waitTick = std::move(waitTick);
    if (transfer->url.empty()) {
        return nullptr;
    }
    transfer->multi = curl_multi_init();
    transfer->easy = curl_easy_init();
    if (!transfer->multi || !transfer->easy) {
        return nullptr;
    }
    ConfigureTransfer(*transfer, agent_);
    if (curl_multi_add_handle(transfer->multi, transfer->easy) != CURLM_OK) {
        return nullptr;
    }
    // The reply has started once its first body bytes are in, or it is over.
    while (transfer->Available() == 0 && !transfer->done) {
        transfer->Pump();
    }
    const bool failedBeforeAnyBody =
        transfer->done && transfer->result != CURLE_OK && transfer->Available() == 0;
    if (failedBeforeAnyBody || !IsSuccessStatus(transfer->Status())) {
        return nullptr;
    }
    return std::make_unique<HttpRequest>(std::move(transfer));
}

std::string CanonicalUrl(const std::string& url) {
    CurlUrl parsed;
    if (!parsed.get() || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                      CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK) {
        return {};
    }
    if (UrlPart(parsed.get(), CURLUPART_SCHEME) != kHttpsScheme) {
        return {};
    }
    std::string canonical = UrlPart(parsed.get(), CURLUPART_URL);
    return canonical.size() <= kCanonicalUrlLimit ? canonical : std::string();
}

} // namespace orvane
