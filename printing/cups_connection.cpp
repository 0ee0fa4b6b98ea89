#include "printing/cups_connection.h"

namespace orvane {

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

// Any wait past the patience ends the request rather than the caller's time.
int GiveUpOnTimeout(http_t*, void*) {
    return 0;
}

// None of our requests needs a login; one CUPS asked for would otherwise
// be read from the terminal.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

} // namespace

CupsConnection ConnectToCups(std::chrono::milliseconds connectPatience,
                             std::chrono::milliseconds answerPatience) {
    // libcups keeps this per thread: set on the thread that asks.
    cupsSetPasswordCB2(NoPassword, nullptr);
    CupsConnection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                     static_cast<int>(connectPatience.count()), nullptr));
    if (http) {
        httpSetTimeout(http.get(), static_cast<double>(answerPatience.count()) / kMillisecondsPerSecond,
                       GiveUpOnTimeout, nullptr);
    }
    return http;
}

} // namespace orvane
