#pragma once

#include <cups/cups.h>
#include <cups/ipp.h>

#include <chrono>
#include <memory>

namespace orvane {

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using CupsConnection = std::unique_ptr<http_t, HttpCloser>;
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// A connection to the CUPS server of this process (CUPS_SERVER, else the
// system's), or none when it does not answer within `connectPatience`. Any
// later wait for its answers past `answerPatience` ends the request, and no
// request over it ever asks anybody for a password: a program that waits on
// CUPS must never hang on it.
CupsConnection ConnectToCups(std::chrono::milliseconds connectPatience,
                             std::chrono::milliseconds answerPatience);

} // namespace orvane
