/*
 * Sends one HTTPS request through libcurl while the caller waits, and gives back a result code and
 * the reply body. PerformApiRequest hands Transfer to RunBlockingWork and, once that returns,
 * turns the outcome into the code and, where needed, a message box or log line. Transfer keeps
 * headers, form, reply buffer and progress record as locals and gives libcurl pointers to them.
 * During the transfer libcurl calls ReplyBufferWrite for received bytes and ProgressCallback for
 * limits and stalls; the stall flag left in the shared record is read when the transfer ends.
 */
#include "api_request.h"

#include "diagnostics.h"
#include "platform/blocking_work.h"
#include "platform/environment.h"
#include "platform/job_file.h"
#include "platform/message_service.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>

namespace orvane {

namespace {

constexpr const char* kDefaultApiBase = "https://api.orvane.example";
constexpr const char* kApiBaseVariable = "ORVANE_API_BASE";
constexpr const char* kCaFileVariable = "ORVANE_CA_FILE";
constexpr double kProgressTimeInterval = 3.0;
constexpr const char* kStallSecondsVariable = "ORVANE_STALL_SECONDS";
constexpr std::chrono::seconds kDefaultStall{120};
constexpr const char* kReplyWaitSecondsVariable = "ORVANE_REPLY_WAIT_SECONDS";
constexpr std::chrono::minutes kDefaultReplyWait{30};

// The transfer itself, without any message box: it may run on another thread.
struct TransferOutcome {
    CURLcode code = CURLE_OK;
    bool noHandle = false;
    std::string reply;
};

class CurlHeaderList {
public:
    explicit CurlHeaderList(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            // The append copies the line and returns the list's head, so the strings may go away
            // afterwards while the order is kept.
            list_ = curl_slist_append(list_, line.c_str());
        }
    }
    ~CurlHeaderList() { curl_slist_free_all(list_); }
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

class CurlForm {
public:
    CurlForm(CURL* handle, const std::vector<FormPart>& parts) {
        // Without parts the form stays null, Transfer sets no MIMEPOST and the request remains a
        // GET.
        if (parts.empty()) {
            return;
        }
        mime_ = curl_mime_init(handle);
        for (const auto& part : parts) {
            curl_mimepart* mimePart = curl_mime_addpart(mime_);
            curl_mime_name(mimePart, part.name.c_str());
            if (part.isFile) {
                // The library reads the file while sending and names the
                // part after the file's base name.
                curl_mime_filedata(mimePart, part.value.c_str());
                // When no type is given, libcurl picks one from the file name's extension.
                if (!part.contentType.empty()) {
                    curl_mime_type(mimePart, part.contentType.c_str());
                }
            } else {
                // The explicit size keeps text with NUL bytes whole; without it libcurl would
                // measure up to the first NUL.
                curl_mime_data(mimePart, part.value.data(), part.value.size());
            }
        }
    }
    ~CurlForm() { curl_mime_free(mime_); }
    CurlForm(const CurlForm&) = delete;
    CurlForm& operator=(const CurlForm&) = delete;
    curl_mime* get() const { return mime_; }

private:
    curl_mime* mime_ = nullptr;
};

// Owns the block that ReplyBufferWrite grows. It has to come from malloc, because it is resized
// with realloc and released with free. The single NUL at the start makes a reply without a body
// read as empty text.
class ReplyBufferOwner {
public:
    ReplyBufferOwner() {
        buffer.memory = static_cast<char*>(std::malloc(1));
        if (buffer.memory) {
            buffer.memory[0] = '\0';
        }
    }
    ~ReplyBufferOwner() { std::free(buffer.memory); }
    ReplyBufferOwner(const ReplyBufferOwner&) = delete;
    ReplyBufferOwner& operator=(const ReplyBufferOwner&) = delete;
    ReplyBuffer buffer;
};

void TrustConfiguredCa(CURL* handle) {
    const char* caFile = std::getenv(kCaFileVariable);
    if (caFile && *caFile) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
        // Clearing the directory leaves the configured file as the one source of certificate
        // authorities; otherwise a built-in default directory would still be consulted.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
}

// A service that stops sending and receiving altogether would keep the
// window waiting for ever; after this many seconds without a single byte the
// transfer fails like any other.
long StallSeconds() {
    return SecondsSetting(kStallSecondsVariable, kDefaultStall).count();
}

// How long a submission whose body has been sent in full waits for the answer.
long ReplyWaitSeconds() {
    return SecondsSetting(kReplyWaitSecondsVariable, kDefaultReplyWait).count();
}

// Also true for an empty form or one with text parts only, so such requests go straight to the
// transfer.
bool FilePartsAreDocuments(const std::vector<FormPart>& parts) {
    for (const auto& part : parts) {
        if (part.isFile && !IsNonEmptyRegularFile(part.value)) {
            return false;
        }
    }
    return true;
}

// The clock's starting point is arbitrary, so only differences between two results mean anything;
// StallWatch uses them just that way.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Shows nothing itself and reports through the outcome alone. libcurl does not copy the header
// list, the form or the callback records, so these locals must live until the handle is cleaned
// up; they are destroyed after that, on return.
TransferOutcome Transfer(const ApiRequest& request) {
    TransferOutcome outcome;
    CURL* handle = curl_easy_init();
    if (!handle) {
        outcome.noHandle = true;
        return outcome;
    }
    ReplyBufferOwner reply;
    const std::string url = ApiBaseAddress() + request.pathAndQuery;
    CurlHeaderList headers(request.headers);
    CurlForm form(handle, request.form);
    ProgressRecord progress;
    progress.handle = handle;
    StallWatch stallWatch(static_cast<double>(StallSeconds()), static_cast<double>(ReplyWaitSeconds()));
    if (request.onUploadProgress) {
        // Points into the caller's request, which therefore has to stay alive and unchanged until
        // the transfer ends.
        progress.uploadListener = &request.onUploadProgress;
    }

    // Peer and host verification stay on (the library's defaults); only
    // HTTPS is spoken.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    TrustConfiguredCa(handle);
    if (request.withProgress) {
        // The progress callback watches for stalls itself, telling the
        // upload from the wait for the answer.
        progress.stallWatch = &stallWatch;
    } else {
        // Fails the transfer when its average speed stays below one byte a second for the stall
        // time. The wait for an answer counts too, so the longer reply wait has no effect on
        // requests without progress.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, StallSeconds());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ReplyBufferWrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.buffer);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (form.get()) {
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form.get());
    }
    if (request.withProgress) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    // A file part that is no regular file with content would block the
    // upload (a FIFO) or never end (a device); it fails like a file that
    // cannot be read, before anything is sent.
    outcome.code = FilePartsAreDocuments(request.form) ? curl_easy_perform(handle) : CURLE_READ_ERROR;
    // An abort from the callback comes back as a generic "aborted by callback" code. For a stall
    // it is replaced, so that the user reads about a timeout; an abort for the download limit
    // keeps its code.
    if (progress.stalled) {
        outcome.code = CURLE_OPERATION_TIMEDOUT;
    }
    if (outcome.code != CURLE_OK) {
        WriteDiagnostic(std::string("curl_easy_perform() failed: ") + curl_easy_strerror(outcome.code));
    } else {
        // Uses the counted length, so NUL bytes inside the reply do not cut it short.
        outcome.reply.assign(reply.buffer.memory, reply.buffer.count);
        WriteDiagnostic(outcome.reply);
    }
    curl_easy_cleanup(handle);
    return outcome;
}

} // namespace

std::string ApiBaseAddress() {
    const char* configured = std::getenv(kApiBaseVariable);
    // An empty variable counts as unset. An override must be an https address, since Transfer
    // allows no other scheme.
    return (configured && *configured) ? configured : kDefaultApiBase;
}

std::string AuthorizationLine(const std::string& key) {
    return "authorization: Driver " + key;
}

// Transfer adds none of these lines; the caller puts them into request.headers, as FetchContacts
// does.
std::vector<std::string> EndpointHeaderLines(ApiEndpoint endpoint, const std::string& key) {
    constexpr const char* kNoCache = "cache-control: no-cache";
    switch (endpoint) {
    case ApiEndpoint::Account:
    case ApiEndpoint::Contacts:
        return {kNoCache, AuthorizationLine(key)};
    case ApiEndpoint::CoverPages:
        return {AuthorizationLine(key), "content-type: application/json;", "x-subdomain: app"};
    case ApiEndpoint::Countries:
        // The service has always been sent the no-cache line twice here.
        return {kNoCache, kNoCache, AuthorizationLine(key)};
    case ApiEndpoint::Submission:
        break;
    }
    // Reached by submissions. No content type is listed because libcurl writes the multipart one
    // itself, with the boundary it generated.
    return {AuthorizationLine(key)};
}

std::string TransportFailureText(ApiEndpoint endpoint, const std::string& libraryText) {
    switch (endpoint) {
    case ApiEndpoint::Contacts:
    case ApiEndpoint::Countries:
        return libraryText;
    case ApiEndpoint::Account:
    case ApiEndpoint::CoverPages:
    case ApiEndpoint::Submission:
        break;
    }
    // A timeout reads "Timeout was reached" for contacts, but "Upload Failed : Timeout was
    // reached" for a submission.
    return "Upload Failed : " + libraryText;
}

std::string TransportFailureCaption(ApiEndpoint endpoint) {
    return endpoint == ApiEndpoint::Countries ? "Orvane - Lumio" : kMessageCaption;
}

// Success means only that the transfer completed: HTTP error statuses are not turned into
// failures, so an error page also arrives as kRequestOk and callers must examine the text. On
// every failure the reply is left empty.
int PerformApiRequest(const ApiRequest& request, std::string& reply) {
    reply.clear();
    TransferOutcome outcome;
    curl_global_init(CURL_GLOBAL_ALL);
    // The work refers to locals of this function and its outcome is read right below, so it has to
    // be finished when this call returns.
    RunBlockingWork([&] { outcome = Transfer(request); });
    curl_global_cleanup();

    if (outcome.noHandle) {
        // Nothing is shown or logged here for this case; telling the user is left to the caller.
        return kRequestNoHandle;
    }
    if (outcome.code != CURLE_OK) {
        const std::string text = TransportFailureText(request.endpoint, curl_easy_strerror(outcome.code));
        if (request.silent) {
            // Nobody sees a window then; the caller's log is the only witness.
            WriteFailure(text);
        } else {
            ShowMessage(TransportFailureCaption(request.endpoint), text, MessageIcon::Error);
        }
        return kRequestFailedShown;
    }
    reply = std::move(outcome.reply);
    return kRequestOk;
}

std::size_t ReplyBufferWrite(const char* data, std::size_t size, std::size_t count, void* userData) {
    auto* buffer = static_cast<ReplyBuffer*>(userData);
    const std::size_t chunk = size * count;
    // The extra byte is for the closing NUL: with 5 bytes held and 3 arriving, the block becomes 9
    // bytes and the NUL lands at index 8.
    char* grown = static_cast<char*>(std::realloc(buffer->memory, buffer->count + chunk + 1));
    if (!grown) {
        // The bytes so far stay in the old block, which the caller frees.
        WriteDiagnostic("not enough memory (realloc returned NULL)");
        // Accepting fewer bytes than offered makes libcurl end the transfer with a write error, so
        // a cut-off reply is not passed on as a success.
        return 0;
    }
    buffer->memory = grown;
    std::memcpy(buffer->memory + buffer->count, data, chunk);
    buffer->count += chunk;
    buffer->memory[buffer->count] = '\0';
    return chunk;
}

// Runs inside curl_easy_perform, so a slow upload listener holds up the transfer itself. libcurl
// keeps calling it while no bytes move, which is what lets a stall be noticed at all.
int ProgressCallback(void* record, std::int64_t downloadTotal, std::int64_t downloadNow,
                     std::int64_t uploadTotal, std::int64_t uploadNow) {
    auto* progress = static_cast<ProgressRecord*>(record);
    double totalTime = 0.0;
    curl_easy_getinfo(static_cast<CURL*>(progress->handle), CURLINFO_TOTAL_TIME, &totalTime);
    if (DiagnosticsWanted()) {
        if (totalTime - progress->lastTime >= kProgressTimeInterval) {
            progress->lastTime = totalTime;
            std::fprintf(stderr, "TOTAL TIME: %f \r\n", totalTime);
        }
        std::fprintf(stderr, "UP: %" PRId64 " of %" PRId64 "  DOWN: %" PRId64 " of %" PRId64 "\r\n",
                     uploadNow, uploadTotal, downloadNow, downloadTotal);
    }
    if (progress->uploadListener) {
        (*progress->uploadListener)(uploadNow, uploadTotal);
    }
    // Exactly 600000 bytes still pass; one more aborts. The stalled flag stays false, which keeps
    // this apart from a timeout.
    if (downloadNow > kMaxDownloadBytes) {
        return 1;
    }
    if (progress->stallWatch &&
        progress->stallWatch->Expired(SteadySeconds(), uploadNow, uploadTotal, downloadNow)) {
        progress->stalled = true;
        return 1;
    }
    return 0;
}

bool StallWatch::Expired(double now, std::int64_t uploadNow, std::int64_t uploadTotal,
                         std::int64_t downloadNow) {
    // The first call only sets the baseline, even when both counters are still 0. Later any change
    // in either counter restarts the clock.
    if (!started_ || uploadNow != lastUpload_ || downloadNow != lastDownload_) {
        started_ = true;
        lastMove_ = now;
        lastUpload_ = uploadNow;
        lastDownload_ = downloadNow;
        return false;
    }
    // A total of 0 means no body or an unknown size, and the short limit stays in force. With
    // limits of 120 and 1800 seconds and the last byte at second 10, an upload at 400 of 1000
    // bytes expires at second 130, a complete one at second 1810.
    const bool bodySent = uploadTotal > 0 && uploadNow >= uploadTotal;
    return now - lastMove_ >= (bodySent ? replyWaitSeconds_ : stallSeconds_);
}

} // namespace orvane
