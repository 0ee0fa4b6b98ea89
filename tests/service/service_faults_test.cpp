// The faults the substitute service can be asked for, as a client sees them.

#include "tests/service/https_fetch.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "demo-key-0001";
constexpr const char* kContacts = "/v1/contacts?order=name%20asc&limit=100";
constexpr int kDelayMs = 3000;
// Far below kDelayMs, far above what a local TLS request takes.
constexpr long kImpatientTimeoutMs = 1000;
constexpr std::size_t kOversizeBytes = 300000;
constexpr std::size_t kChunkBytes = 16;
constexpr const char* kCrLf = "\r\n";
constexpr int kHexBase = 16;

// The defaults mean no time limit and a decoded body.
HttpsReply GetContacts(const FaxServiceProcess& service, long timeoutMs = 0, bool rawTransfer = false) {
    return Fetch({.url = service.baseUrl() + kContacts,
                  .key = kKey,
                  .timeoutMs = timeoutMs,
                  .rawTransfer = rawTransfer});
}

// The contacts reply of a service without faults.
std::string PlainContactsReply() {
    // The service object ends with this call; callers take this reply first and hold the faulty
    // one against it.
    FaxServiceProcess plain;
    const HttpsReply reply = GetContacts(plain);
    EXPECT_EQ(reply.status, 200);
    return reply.body;
}

bool HasHeaderLine(const std::string& headers, const std::string& line) {
    // With the line end included, "Content-Length: 12" does not match a header that says 123.
    // Upper and lower case count.
    return headers.find(line + kCrLf) != std::string::npos;
}

// Splits a body still in chunked transfer coding into its chunks; false when
// the framing is broken or the final empty chunk is missing.
bool SplitChunks(const std::string& raw, std::vector<std::string>& chunks) {
    // For "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, the data starts at 3, the next size
    // line starts at 10, and its 0 ends the walk with one chunk. The final empty chunk is not
    // added to the list.
    std::size_t at = 0;
    for (;;) {
        const std::size_t lineEnd = raw.find(kCrLf, at);
        if (lineEnd == std::string::npos) {
            return false;
        }
        // Sizes are hexadecimal, so 16 bytes are announced as 10.
        const std::size_t size = std::stoul(raw.substr(at, lineEnd - at), nullptr, kHexBase);
        const std::size_t dataStart = lineEnd + std::string(kCrLf).size();
        if (size == 0) {
            return true;
        }
        // substr would quietly shorten a cut chunk, so the data and the room for its line break
        // must be there in full.
        if (dataStart + size + std::string(kCrLf).size() > raw.size()) {
            return false;
        }
        chunks.push_back(raw.substr(dataStart, size));
        at = dataStart + size + std::string(kCrLf).size();
    }
}

TEST(ServiceFaultsTest, DelayedReplyOutlastsAnImpatientClient) {
    FaxServiceProcess service({.extraArguments = {"--delay-ms", std::to_string(kDelayMs)}});
    // The client gives up after 1000 ms of a 3000 ms delay.
    EXPECT_EQ(GetContacts(service, kImpatientTimeoutMs).code, CURLE_OPERATION_TIMEDOUT);
    // A patient client still gets the real reply.
    const HttpsReply late = GetContacts(service);
    EXPECT_EQ(late.code, CURLE_OK);
    EXPECT_EQ(late.status, 200);
    EXPECT_TRUE(late.body.starts_with(R"({"count":8,"contacts":[)"));
}

TEST(ServiceFaultsTest, CutReplyEndsHalfWay) {
    const std::string plain = PlainContactsReply();
    FaxServiceProcess service({.extraArguments = {"--cut-reply"}});
    const HttpsReply reply = GetContacts(service);
    // libcurl reports a partial file when the connection ends before Content-Length bytes came;
    // the part received stays in the body.
    EXPECT_EQ(reply.code, CURLE_PARTIAL_FILE);
    EXPECT_TRUE(HasHeaderLine(reply.headers, "Content-Length: " + std::to_string(plain.size())));
    // Half is rounded down: a reply of 101 bytes would be cut after 50.
    EXPECT_EQ(reply.body, plain.substr(0, plain.size() / 2));
}

TEST(ServiceFaultsTest, OversizeReplyHasTheAskedLength) {
    FaxServiceProcess service({.extraArguments = {"--oversize-bytes", std::to_string(kOversizeBytes)}});
    const HttpsReply reply = GetContacts(service);
    EXPECT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    // The asked length covers the whole body: the opening 11 bytes and closing 2 checked below
    // leave 299987 between them.
    EXPECT_EQ(reply.body.size(), kOversizeBytes);
    EXPECT_TRUE(reply.body.starts_with(R"({"filler":")"));
    EXPECT_TRUE(reply.body.ends_with(R"("})"));
}

TEST(ServiceFaultsTest, ServerErrorIsAnHtmlPageAndRecordsNothing) {
    FaxServiceProcess service({.extraArguments = {"--http500"}});
    const HttpsReply reply = GetContacts(service);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.contentType, "text/html");
    EXPECT_EQ(reply.body, "<html><body><h1>500 Internal Server Error</h1></body></html>");

    const std::vector<FormPart> form = {{"recipientFax", "6135550101", "", ""},
                                        {"file", "%PDF-1.4\n%%EOF\n", "a.pdf", "application/pdf"}};
    // The form has a recipient and a document, so the 500 does not come from a refusal of its
    // content.
    const HttpsReply send = Fetch({.url = service.baseUrl() + "/v1/fax/send", .key = kKey, .form = form});
    EXPECT_EQ(send.status, 500);
    EXPECT_TRUE(fs::is_empty(service.outbox()));
}

TEST(ServiceFaultsTest, ChunkedReplyCarriesThePlainReplyInSmallChunks) {
    const std::string plain = PlainContactsReply();
    FaxServiceProcess service({.extraArguments = {"--chunk-bytes", std::to_string(kChunkBytes)}});

    const HttpsReply decoded = GetContacts(service);
    EXPECT_EQ(decoded.code, CURLE_OK);
    EXPECT_EQ(decoded.body, plain);

    // Asks the same service again with the framing kept, to see the chunks that decoding hides.
    const HttpsReply raw = GetContacts(service, 0, true);
    EXPECT_TRUE(HasHeaderLine(raw.headers, "Transfer-Encoding: chunked"));
    std::vector<std::string> chunks;
    ASSERT_TRUE(SplitChunks(raw.body, chunks)) << raw.body;
    // Rounds up: 33 bytes make (33 + 15) / 16 = 3 chunks, of 16, 16 and 1 bytes.
    EXPECT_EQ(chunks.size(), (plain.size() + kChunkBytes - 1) / kChunkBytes);
    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The last chunk may be shorter.
        if (i + 1 < chunks.size()) {
            EXPECT_EQ(chunks[i].size(), kChunkBytes);
        }
        joined += chunks[i];
    }
    EXPECT_EQ(joined, plain);
}

TEST(ServiceFaultsTest, FaultsStayOnTheirPath) {
    FaxServiceProcess service({.extraArguments = {"--http500", "--fault-path", "/v1/contacts"}});
    struct Case {
        std::string path;
        long status;
    };
    // The contacts request carries a query string and still hits the fault set for the bare path.
    // The other paths go to the same service and must answer as usual.
    const Case cases[] = {
        {kContacts, 500},
        {"/v1/me", 200},
        {"/fax/countries", 200},
        {"/server/info", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Fetch({.url = service.baseUrl() + c.path, .key = kKey}).status, c.status);
    }
}

} // namespace
} // namespace orvane::test
