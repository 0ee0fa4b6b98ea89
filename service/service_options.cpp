/*
 * Turns the command-line words into a filled ServiceOptions, or throws std::invalid_argument,
 * whose text main prints above the usage. One pass from left to right matches each word to a flag,
 * and a flag that carries a value takes the next word by moving the same index. Rules that span
 * several flags are checked after the pass, so the order of the flags does not matter. Numbers go
 * through one range-checked parser, which keeps the later narrowing casts lossless.
 */
#include "service_options.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace orvane::service {

namespace {

constexpr long long kMaxPort = 65535;
// One day, 86,400,000 ms, which still fits the int that delayMs is.
constexpr long long kMaxDelayMs = 24LL * 60 * 60 * 1000;
// Large enough to overrun any client's limit, small enough to build in memory.
constexpr long long kMaxOversizeBytes = 1LL << 30;
constexpr long long kMaxChunkBytes = 1LL << 20;

long long ParseNumber(const std::string& flag, const std::string& text, long long min, long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts neither a leading blank nor a plus sign and reports overflow as an error.
    // It stops at the first non-digit, so "80a" leaves stop short of end and is refused.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < min || value > max) {
        throw std::invalid_argument(flag + " needs a whole number from " + std::to_string(min) + " to " +
                                    std::to_string(max) + ", not '" + text + "'");
    }
    return value;
}

} // namespace

ServiceOptions ParseServiceOptions(const std::vector<std::string>& arguments) {
    ServiceOptions options;
    bool portGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        // Moving i here makes the loop step over the value. The next word is taken whatever it
        // looks like: "--cert --key" makes "--key" the certificate file.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw std::invalid_argument(flag + " needs a value");
            }
            return arguments[++i];
        };
        if (flag == "--port") {
            options.port = static_cast<int>(ParseNumber(flag, value(), 0, kMaxPort));
            // Port 0 is both the default and a valid request for a free port, so the number alone
            // cannot tell whether the flag was given.
            portGiven = true;
        } else if (flag == "--cert") {
            options.certificateFile = value();
        } else if (flag == "--key") {
            options.keyFile = value();
        } else if (flag == "--fixtures") {
            options.fixturesDir = value();
        } else if (flag == "--outbox") {
            options.outboxDir = value();
        } else if (flag == "--delay-ms") {
            options.delayMs = static_cast<int>(ParseNumber(flag, value(), 0, kMaxDelayMs));
        } else if (flag == "--hold-until") {
            options.holdUntilFile = value();
        } else if (flag == "--cut-reply") {
            options.cutReply = true;
        } else if (flag == "--oversize-bytes") {
            options.oversizeBytes =
                static_cast<std::size_t>(ParseNumber(flag, value(), 0, kMaxOversizeBytes));
        } else if (flag == "--http500") {
            options.http500 = true;
        } else if (flag == "--chunk-bytes") {
            options.chunkBytes = static_cast<std::size_t>(ParseNumber(flag, value(), 1, kMaxChunkBytes));
        } else if (flag == "--fault-path") {
            options.faultPathPrefix = value();
        } else if (flag == "--request-log") {
            options.requestLogFile = value();
        } else {
            throw std::invalid_argument("unknown flag '" + flag + "'");
        }
    }
    // Tested by emptiness, so a flag given with an empty value counts as missing too.
    if (!portGiven || options.certificateFile.empty() || options.keyFile.empty() ||
        options.fixturesDir.empty() || options.outboxDir.empty()) {
        throw std::invalid_argument("--port, --cert, --key, --fixtures and --outbox are required");
    }
    // A cut reply announces its length; a chunked one has none to betray.
    if (options.cutReply && options.chunkBytes > 0) {
        throw std::invalid_argument("--cut-reply and --chunk-bytes cannot be combined");
    }
    return options;
}

} // namespace orvane::service
