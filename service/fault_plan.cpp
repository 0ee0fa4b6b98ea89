#include "fault_plan.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace orvane::service {

namespace {

constexpr auto kChunkPause = std::chrono::milliseconds(1);
constexpr auto kLongestHold = std::chrono::seconds(60);
constexpr auto kHoldCheckInterval = std::chrono::milliseconds(10);
constexpr const char* kHeldSuffix = ".held";
constexpr const char* kFillerStart = "{\"filler\":\"";
constexpr const char* kFillerEnd = "\"}";
// How much of a served file is read at a time.
constexpr std::size_t kFilePieceBytes = 256 * 1024;

Reply ServerErrorReply() {
    return Reply{500, "text/html", "<html><body><h1>500 Internal Server Error</h1></body></html>"};
}

// `size` bytes that still look like a JSON reply where there is room.
std::string Filler(std::size_t size) {
    const std::string start = kFillerStart;
    const std::string end = kFillerEnd;
    if (size < start.size() + end.size()) {
        return std::string(size, 'x');
    }
    return start + std::string(size - start.size() - end.size(), 'x') + end;
}

// Announces the whole length but sends only the first half, then gives up;
// the server closes the connection when a provider fails.
void SetCutContent(httplib::Response& response, const Reply& reply) {
    auto body = std::make_shared<std::string>(reply.body);
    response.set_content_provider(body->size(), reply.contentType,
                                  [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      const std::size_t half = body->size() / 2;
                                      if (offset < half) {
                                          sink.write(body->data() + offset, half - offset);
                                      }
                                      return false;
                                  });
}

// Reads a file reply's body into memory, for the faults that cut or trickle it.
void LoadFileBody(Reply& reply) {
    if (reply.file.empty()) {
        return;
    }
    std::ifstream in(reply.file, std::ios::binary);
    reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    reply.file.clear();
}

// Sends a file piece by piece as it is read; a file that shrank meanwhile
// ends the connection.
void SetFileContent(httplib::Response& response, const Reply& reply) {
    auto in = std::make_shared<std::ifstream>(reply.file, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in->tellg()));
    response.set_content_provider(size, reply.contentType,
                                  [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      std::string piece(std::min(length, kFilePieceBytes), '\0');
                                      in->seekg(static_cast<std::streamoff>(offset));
                                      in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                                      const auto got = static_cast<std::size_t>(in->gcount());
                                      return got > 0 && sink.write(piece.data(), got);
                                  });
}

void SetChunkedContent(httplib::Response& response, const Reply& reply, std::size_t chunkBytes,
                       StopSignal& stop) {
    auto body = std::make_shared<std::string>(reply.body);
    response.set_chunked_content_provider(
        reply.contentType, [body, chunkBytes, &stop](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            const std::size_t length = std::min(chunkBytes, body->size() - offset);
            if (!sink.write(body->data() + offset, length)) {
                return false;
            }
            // Each piece leaves on its own so the client sees many small chunks.
            stop.SleepFor(kChunkPause);
            return true;
        });
}

} // namespace

FaultPlan::FaultPlan(const ServiceOptions& options, StopSignal& stop)
    : delayMs_(options.delayMs), holdUntilFile_(options.holdUntilFile), cutReply_(options.cutReply),
      oversizeBytes_(options.oversizeBytes), http500_(options.http500), chunkBytes_(options.chunkBytes),
      pathPrefix_(options.faultPathPrefix), stop_(stop) {}

bool FaultPlan::AppliesTo(const httplib::Request& request) const {
    return request.path.starts_with(pathPrefix_);
}

// Says that a request waits, then waits for the test to release it; a test
// that never does still gets its reply after kLongestHold.
void FaultPlan::HoldUntilReleased() const {
    std::ofstream(holdUntilFile_ + kHeldSuffix).put('\n');
    const auto deadline = std::chrono::steady_clock::now() + kLongestHold;
    while (!std::filesystem::exists(holdUntilFile_) && std::chrono::steady_clock::now() < deadline) {
        if (!stop_.SleepFor(kHoldCheckInterval)) {
            return;
        }
    }
}

void FaultPlan::Deliver(const httplib::Request& request, Reply reply, httplib::Response& response) const {
    const bool faulty = AppliesTo(request);
    if (faulty && delayMs_ > 0) {
        stop_.SleepFor(std::chrono::milliseconds(delayMs_));
    }
    if (faulty && !holdUntilFile_.empty()) {
        HoldUntilReleased();
    }
    if (faulty && http500_) {
        reply = ServerErrorReply();
    }
    if (faulty && oversizeBytes_) {
        reply.body = Filler(*oversizeBytes_);
        reply.file.clear();
        reply.contentType = kJsonContentType;
    }
    if (faulty && (cutReply_ || chunkBytes_ > 0)) {
        LoadFileBody(reply);
    }
    response.status = reply.status;
    if (!reply.file.empty()) {
        SetFileContent(response, reply);
    } else if (faulty && cutReply_) {
        SetCutContent(response, reply);
    } else if (faulty && chunkBytes_ > 0) {
        SetChunkedContent(response, reply, chunkBytes_, stop_);
    } else {
        response.set_content(reply.body, reply.contentType);
    }
}

} // namespace orvane::service
