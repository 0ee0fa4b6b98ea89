/*
 * Performs one HTTPS request with libcurl and collects the reply in strings. Each Fetch uses a
 * handle of its own, and the global set-up runs once for all of them, so several threads can fetch
 * at once. Options come first, then the optional header and form, then the transfer. A failed
 * transfer is reported in the reply's code, beside whatever had arrived by then.
 */
#include "https_fetch.h"

#include "tests/support/fax_service_process.h"

#include <memory>
#include <mutex>

namespace orvane::test {

namespace {

// libcurl aborts the transfer when the count returned differs from the count offered. The data has
// no terminating zero, so it is appended by length.
std::size_t AppendTo(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// libcurl's global set-up is not thread safe; tests fetch from several threads.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_mime* BuildForm(CURL* curl, const std::vector<FormPart>& parts) {
    curl_mime* mime = curl_mime_init(curl);
    for (const FormPart& part : parts) {
        curl_mimepart* field = curl_mime_addpart(mime);
        curl_mime_name(field, part.name.c_str());
        // Copies by explicit length, so zero bytes inside a document do not cut it short.
        curl_mime_data(field, part.content.data(), part.content.size());
        if (!part.filename.empty()) {
            curl_mime_filename(field, part.filename.c_str());
        }
        if (!part.contentType.empty()) {
            curl_mime_type(field, part.contentType.c_str());
        }
    }
    return mime;
}

} // namespace

std::string DriverAuthorization(const std::string& key) {
    return "authorization: Driver " + key;
}

HttpsReply Fetch(const HttpsRequest& request) {
    InitCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    HttpsReply reply;
    const std::string caFile = DevCaFile();
    curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps timeouts from using signals, which do not suit several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendTo);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, AppendTo);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_PATH_AS_IS, request.pathAsIs ? 1L : 0L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTP_TRANSFER_DECODING, request.rawTransfer ? 0L : 1L);

    // libcurl copies neither the header list nor the form, so both holders stand outside the if
    // blocks and last past the transfer.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    if (!request.key.empty()) {
        headers.reset(curl_slist_append(nullptr, DriverAuthorization(request.key).c_str()));
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(nullptr, curl_mime_free);
    if (!request.form.empty()) {
        form.reset(BuildForm(curl.get(), request.form));
        curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
    }

    // An HTTP error such as 500 still gives CURLE_OK here; the status tells it apart.
    reply.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType) {
        // The text belongs to the handle, so it is copied before the handle goes.
        reply.contentType = contentType;
    }
    return reply;
}

} // namespace orvane::test
