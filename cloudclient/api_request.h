#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// The caption of LumioUI's message boxes.
inline constexpr const char* kMessageCaption = "Orvane";

// The five requests LumioUI makes; each has its own transport-failure message.
enum class ApiEndpoint { Account, Contacts, CoverPages, Countries, Submission };

// One part of a multipart form, in the order it is sent.
struct FormPart {
    std::string name;
    std::string value; // text parts: the text; file parts: the file's path
    bool isFile = false;
    std::string contentType; // file parts only
};

// Told how much of a form's body has been sent: bytes so far and in all (0
// while unknown). Called on the transfer's own thread, which may not be the
// window thread.
using UploadProgressListener = std::function<void(std::int64_t sent, std::int64_t total)>;

struct ApiRequest {
    ApiEndpoint endpoint = ApiEndpoint::Account;
    std::string pathAndQuery;                // appended to the API base address
    std::vector<std::string> headers;        // complete lines, sent in this order
    std::vector<FormPart> form;              // non-empty: a multipart POST
    bool withProgress = false;               // progress lines and the download limit
    bool silent = false;                     // no transport-failure message box
    UploadProgressListener onUploadProgress; // forms with progress only
};

inline constexpr int kRequestOk = 0;
inline constexpr int kRequestFailedShown = -1;
inline constexpr int kRequestNoHandle = -2;

// Replies over this many bytes abort a transfer that reports progress.
inline constexpr std::int64_t kMaxDownloadBytes = 600000;

// Performs the request synchronously: 0 and the reply text on success, -1
// after a transport failure (in the endpoint's message box, or on stderr when
// silent), -2 when no transfer handle could be made.
int PerformApiRequest(const ApiRequest& request, std::string& reply);

// The API base address: ORVANE_API_BASE, else the production address.
std::string ApiBaseAddress();

// The transport-failure text of an endpoint for the library's error text,
// and its caption.
std::string TransportFailureText(ApiEndpoint endpoint, const std::string& libraryText);
std::string TransportFailureCaption(ApiEndpoint endpoint);

// "authorization: Driver " followed by the key as it stands.
std::string AuthorizationLine(const std::string& key);

// The header lines of an endpoint's request, in the order they are sent.
std::vector<std::string> EndpointHeaderLines(ApiEndpoint endpoint, const std::string& key);

// The reply collected in memory: every byte received, then one NUL.
struct ReplyBuffer {
    char* memory = nullptr;
    std::size_t count = 0;
};

// The library's write callback: appends size * count bytes to the
// ReplyBuffer at `userData`; 0 when the block cannot be grown.
std::size_t ReplyBufferWrite(const char* data, std::size_t size, std::size_t count, void* userData);

// Decides when a submission has gone quiet for too long. Until the whole
// body has been sent, `stallSeconds` without a byte moving either way end the
// transfer. Once the body is out, the service holds the fax and is working on
// it: only the far longer `replyWaitSeconds` applies then, so a slow answer is
// never taken for a dead service and the user is not led to send twice.
class StallWatch {
public:
    StallWatch(double stallSeconds, double replyWaitSeconds)
        : stallSeconds_(stallSeconds), replyWaitSeconds_(replyWaitSeconds) {}

    // `now` in seconds on any steady clock; true when the transfer is to be
    // given up.
    bool Expired(double now, std::int64_t uploadNow, std::int64_t uploadTotal, std::int64_t downloadNow);

private:
    double stallSeconds_;
    double replyWaitSeconds_;
    bool started_ = false;
    double lastMove_ = 0.0;
    std::int64_t lastUpload_ = 0;
    std::int64_t lastDownload_ = 0;
};

// The progress record of a submission.
struct ProgressRecord {
    double lastTime = 0.0;
    void* handle = nullptr;                                 // the transfer handle, asked for the elapsed time
    const UploadProgressListener* uploadListener = nullptr; // may be null
    StallWatch* stallWatch = nullptr;                       // may be null
    bool stalled = false;                                   // the transfer was given up by the stall watch
};

// The library's transfer-information callback: writes the progress lines to
// stderr (with ORVANE_DEBUG=1 only), tells the upload listener, and returns non-zero (abort) past
// kMaxDownloadBytes downloaded or when the stall watch gives up (then
// `stalled` is set).
int ProgressCallback(void* record, std::int64_t downloadTotal, std::int64_t downloadNow,
                     std::int64_t uploadTotal, std::int64_t uploadNow);

} // namespace orvane
