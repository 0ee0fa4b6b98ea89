/*
 * Sends requests through PerformApiRequest to local servers and checks both ends: the bytes that
 * arrive, and the result code, reply, message and standard error output on the caller's side.
 * TlsCaptureServer keeps the raw request for inspection, while FaxServiceProcess is started with
 * options that make it slow, cut off or oversized. A test starts its peer, points the API base at
 * it, sets up environment values and recorders, and only then makes the call, because these scoped
 * objects must be in force while it runs. ReplyBuffer and StallWatch are also driven directly,
 * without a network.
 */
#include "cloudclient/api_request.h"
#include "platform/message_service.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_capture_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::FaxServiceOptions;
using test::FaxServiceProcess;
using test::ScopedApiBase;
using test::TlsCaptureServer;

constexpr const char* kDemoKey = "demo-key-0001";
// Content-Length must equal the size of the body, and {"status":"ok"} is 15 bytes. Change both
// together: with a larger number the client would report a partial transfer, with a smaller one it
// would drop the end.
constexpr const char* kOkReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
                                 "Connection: close\r\n\r\n{\"status\":\"ok\"}";

// A port on 127.0.0.1 where nothing listens.
int UnusedPort() {
    // The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
    // getsockname then reads back. The socket never listens and is closed before returning, so a
    // connection to that port is refused at once.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    // The port is stored in network byte order and has to be converted before it is printed into a
    // URL.
    return ntohs(address.sin_port);
}

// The header lines depend on the endpoint as well as the key, so both must be passed here. Form,
// progress and silent settings keep their defaults; SubmissionOf and individual tests change them
// afterwards.
ApiRequest RequestFor(ApiEndpoint endpoint, const std::string& pathAndQuery, const std::string& key) {
    ApiRequest request;
    request.endpoint = endpoint;
    request.pathAndQuery = pathAndQuery;
    request.headers = EndpointHeaderLines(endpoint, key);
    return request;
}

// Builds on RequestFor and adds the form. In an entry whose third member is true, the second is a
// path to read from and the fourth the content type of that part; in the others the second is the
// value itself.
ApiRequest SubmissionOf(const std::string& pdfPath, const std::string& key) {
    ApiRequest request = RequestFor(ApiEndpoint::Submission, "/v1/fax/send", key);
    request.form = {{"recipientFax", "+16135550101", false, ""},
                    {"recipientContacts", "", false, ""},
                    {"coverPage", "false", false, ""},
                    {"file", pdfPath, true, "application/pdf"}};
    // The oversized reply test depends on this: a request with progress is aborted there, one
    // without it is not.
    request.withProgress = true;
    return request;
}

struct EndpointCase {
    ApiEndpoint endpoint;
    std::string pathAndQuery;
    std::string requestLine;
    // The expected last header lines, in order and with repeats.
    std::vector<std::string> ourLines;
};

TEST(RequestFrame, HeaderLinesArriveInOrderAndSpelling) {
    // Blanks, slash, plus and equals signs would show any escaping or trimming of the key on its
    // way into the header.
    const std::string key = "k3y with blanks/+=";
    // The Countries row expects the same cache-control line twice, and the CoverPages row a
    // content type that ends in a semicolon. Both are compared literally, so tidying either in the
    // header code fails this test.
    const EndpointCase cases[] = {
        {ApiEndpoint::Account,
         "/v1/me",
         "GET /v1/me HTTP/1.1",
         {"cache-control: no-cache", "authorization: Driver " + key}},
        {ApiEndpoint::Contacts,
         "/v1/contacts?order=name%20asc&limit=100",
         "GET /v1/contacts?order=name%20asc&limit=100 HTTP/1.1",
         {"cache-control: no-cache", "authorization: Driver " + key}},
        {ApiEndpoint::CoverPages,
         "/coverpages?accountId=a&userId=u&isPublic=true",
         "GET /coverpages?accountId=a&userId=u&isPublic=true HTTP/1.1",
         {"authorization: Driver " + key, "content-type: application/json;", "x-subdomain: app"}},
        {ApiEndpoint::Countries,
         "/fax/countries",
         "GET /fax/countries HTTP/1.1",
         {"cache-control: no-cache", "cache-control: no-cache", "authorization: Driver " + key}},
    };
    for (const auto& c : cases) {
        // A new server for each row keeps its request list at exactly one entry, so index 0 below
        // is the request of this row.
        TlsCaptureServer peer(kOkReply);
        ScopedApiBase base(peer.baseUrl());
        std::string reply;
        ASSERT_EQ(PerformApiRequest(RequestFor(c.endpoint, c.pathAndQuery, key), reply), kRequestOk);
        EXPECT_EQ(reply, "{\"status\":\"ok\"}");
        ASSERT_EQ(peer.requests().size(), 1u);
        const std::string raw = peer.requests()[0];
        EXPECT_EQ(TlsCaptureServer::RequestLine(raw), c.requestLine);
        // The library adds its own Host and Accept lines first; ours follow
        // in our order, exactly as written, and nothing else follows them.
        const auto lines = TlsCaptureServer::HeaderLines(raw);
        // This must stop the test and not just record a failure, since the subtraction on the next
        // line would otherwise step in front of the first element.
        ASSERT_GE(lines.size(), c.ourLines.size());
        // Compares only the end of the list: with five lines received and two expected, it takes
        // the fourth and fifth.
        const std::vector<std::string> tail(lines.end() - static_cast<long>(c.ourLines.size()), lines.end());
        EXPECT_EQ(tail, c.ourLines) << c.requestLine;
    }
}

TEST(RequestFrame, SubmissionIsAMultipartPostWithOnlyTheAuthorizationLine) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "Fax_01042025-010203.pdf", "%PDF-1.4 test");
    TlsCaptureServer peer(kOkReply);
    ScopedApiBase base(peer.baseUrl());
    std::string reply;
    test::StreamCapture quietErrors(STDERR_FILENO);
    ASSERT_EQ(PerformApiRequest(SubmissionOf(dir / "Fax_01042025-010203.pdf", kDemoKey), reply), kRequestOk);
    quietErrors.Take();
    const std::string raw = peer.requests().at(0);
    EXPECT_EQ(TlsCaptureServer::RequestLine(raw), "POST /v1/fax/send HTTP/1.1");
    int authorizationLines = 0;
    bool multipart = false;
    for (const auto& line : TlsCaptureServer::HeaderLines(raw)) {
        // The comparison adds 0 or 1, so the sum counts exact matches and a header sent twice
        // fails the check for 1.
        authorizationLines += line == std::string("authorization: Driver ") + kDemoKey;
        multipart = multipart || line.starts_with("Content-Type: multipart/form-data; boundary=");
        EXPECT_FALSE(line.starts_with("cache-control")) << line;
    }
    EXPECT_EQ(authorizationLines, 1);
    EXPECT_TRUE(multipart);
    // One search spans the part's headers, the blank line and the first bytes of the file, which
    // shows that the content follows its own headers directly. It also shows that the file name is
    // sent without its directory.
    EXPECT_NE(
        raw.find(
            "filename=\"Fax_01042025-010203.pdf\"\r\nContent-Type: application/pdf\r\n\r\n%PDF-1.4 test"),
        std::string::npos);
}

TEST(RequestFrame, ReplyBufferKeepsEveryChunkAndANul) {
    ReplyBuffer buffer;
    // The block comes from malloc and is released with free below, so the write function may
    // replace it only with memory from the same allocator.
    buffer.memory = static_cast<char*>(std::malloc(1));
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // Each chunk holds a NUL, so code that measured it as a C string would lose the rest. The
        // length varies too: for i = 8 it is one digit, the NUL, five characters and one y, 8
        // bytes in all.
        const std::string chunk =
            std::to_string(i) + std::string(1, '\0') + "{\"x\":" + std::string(i % 7, 'y');
        // libcurl treats any return value other than the number of bytes offered as a write error
        // and ends the transfer, so the full size must come back.
        ASSERT_EQ(ReplyBufferWrite(chunk.data(), 1, chunk.size(), &buffer), chunk.size());
        expected += chunk;
    }
    EXPECT_EQ(std::string(buffer.memory, buffer.count), expected);
    // The terminator lies just past count and is not included in it, so the block must have room
    // for count + 1 bytes.
    EXPECT_EQ(buffer.memory[buffer.count], '\0');
    std::free(buffer.memory);
}

TEST(RequestFrame, ReplyInManySmallChunksArrivesByteIdentical) {
    std::string plain;
    std::string chunked;
    {
        // The inner scope stops this service and restores the API base before the second one
        // starts.
        FaxServiceProcess service;
        ScopedApiBase base(service.baseUrl());
        ASSERT_EQ(PerformApiRequest(
                      RequestFor(ApiEndpoint::Contacts, "/v1/contacts?order=name%20asc&limit=100", kDemoKey),
                      plain),
                  kRequestOk);
    }
    {
        // In pieces of 7 bytes, a reply of more than 200 bytes needs at least 29 of them, so it
        // has to be put together from many writes.
        FaxServiceProcess service(FaxServiceOptions{{"--chunk-bytes", "7"}});
        ScopedApiBase base(service.baseUrl());
        ASSERT_EQ(PerformApiRequest(
                      RequestFor(ApiEndpoint::Contacts, "/v1/contacts?order=name%20asc&limit=100", kDemoKey),
                      chunked),
                  kRequestOk);
    }
    // Without a minimum size, two equally short replies would pass the comparison without testing
    // reassembly.
    EXPECT_GT(plain.size(), 200u);
    EXPECT_EQ(chunked, plain);
}

TEST(RequestFrame, DiagnosticsGoToStandardErrorOnlyWhenAskedFor) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    test::TempDir dir;
    test::WriteFileBytes(dir / "job.pdf", std::string(200000, 'p'));
    // An empty value and "0" both mean off; only "1" is expected to produce output.
    for (const char* debug : {"", "0", "1"}) {
        test::ScopedEnv setting("ORVANE_DEBUG", debug);
        const bool wanted = std::string(debug) == "1";
        std::string account;
        std::string submission;
        test::StreamCapture out(STDOUT_FILENO);
        test::StreamCapture err(STDERR_FILENO);
        ASSERT_EQ(PerformApiRequest(RequestFor(ApiEndpoint::Account, "/v1/me", kDemoKey), account),
                  kRequestOk);
        ASSERT_EQ(PerformApiRequest(SubmissionOf(dir / "job.pdf", kDemoKey), submission), kRequestOk);
        const std::string errors = err.Take();
        EXPECT_EQ(out.Take(), "") << "ORVANE_DEBUG=" << debug << ": standard output is never used";
        if (!wanted) {
            EXPECT_EQ(errors, "") << "ORVANE_DEBUG=" << debug;
            continue;
        }
        // The reply body is echoed as received, followed by a line feed.
        EXPECT_NE(errors.find(account + "\n"), std::string::npos) << errors;
        EXPECT_NE(errors.find(submission + "\n"), std::string::npos) << errors;
        EXPECT_TRUE(std::regex_search(errors, std::regex("UP: [0-9]+ of [0-9]+  DOWN: [0-9]+ of [0-9]+\r\n")))
            << errors;
        // The back reference demands the same number on both sides, as in "UP: 500 of 500"; a line
        // such as "UP: 100 of 500" does not match.
        EXPECT_TRUE(std::regex_search(errors, std::regex("UP: ([0-9]+) of \\1  DOWN")))
            << "the upload is reported complete at some point";
    }
}

TEST(RequestFrame, OversizedSubmissionReplyIsAborted) {
    // The fault path confines the oversized answer to the submission address.
    FaxServiceProcess service(
        FaxServiceOptions{{"--oversize-bytes", "2000000", "--fault-path", "/v1/fax/send"}});
    ScopedApiBase base(service.baseUrl());
    test::TempDir dir;
    test::WriteFileBytes(dir / "job.pdf", "%PDF-1.4 small");
    test::ScopedEnv debug("ORVANE_DEBUG", "1");
    ScopedMessageRecorder messages;
    // The old text shows that a failed call empties the reply and does not leave the caller with
    // the result of an earlier one.
    std::string reply = "stale";
    test::StreamCapture quiet(STDERR_FILENO);
    EXPECT_EQ(PerformApiRequest(SubmissionOf(dir / "job.pdf", kDemoKey), reply), kRequestFailedShown);
    const std::string errors = quiet.Take();
    EXPECT_EQ(reply, "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Orvane");
    EXPECT_EQ(messages.shown[0].text, "Upload Failed : Operation was aborted by an application callback");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_NE(errors.find("curl_easy_perform() failed: Operation was aborted by an application callback\n"),
              std::string::npos);

    // The same reply to a request without progress is taken whole.
    FaxServiceProcess bigAccount(FaxServiceOptions{{"--oversize-bytes", "700000"}});
    // This base is declared later and so takes over from the first one, although the first service
    // is still running. No fault path is given to the new service, so the account request receives
    // the large reply.
    ScopedApiBase bigBase(bigAccount.baseUrl());
    test::StreamCapture quietOut(STDOUT_FILENO);
    EXPECT_EQ(PerformApiRequest(RequestFor(ApiEndpoint::Account, "/v1/me", kDemoKey), reply), kRequestOk);
    EXPECT_EQ(reply.size(), 700000u);
}

struct DownCase {
    ApiEndpoint endpoint;
    bool silent;
    std::string caption, text; // empty text: no message
};

TEST(RequestFrame, ServiceDownShowsEachEndpointsMessage) {
    const std::string refused = "Couldn't connect to server";
    // The wording belongs to the endpoint, not to the kind of request: Account and CoverPages
    // carry the upload prefix although they send no document, Contacts and Countries show the bare
    // library text, and Countries has its own caption.
    const DownCase cases[] = {
        {ApiEndpoint::Account, false, "Orvane", "Upload Failed : " + refused},
        {ApiEndpoint::Account, true, "", ""},
        {ApiEndpoint::Contacts, false, "Orvane", refused},
        {ApiEndpoint::CoverPages, false, "Orvane", "Upload Failed : " + refused},
        {ApiEndpoint::Countries, false, "Orvane - Lumio", refused},
        {ApiEndpoint::Submission, false, "Orvane", "Upload Failed : " + refused},
    };
    ScopedApiBase base("https://127.0.0.1:" + std::to_string(UnusedPort()));
    test::TempDir dir;
    test::WriteFileBytes(dir / "job.pdf", "%PDF");
    test::ScopedEnv debug("ORVANE_DEBUG", "1");
    for (const auto& c : cases) {
        ScopedMessageRecorder messages;
        // A submission needs its form and an existing file, or it could fail for another reason
        // than the refused connection. The path "/x" is enough for the others because no server
        // ever sees it.
        ApiRequest request = c.endpoint == ApiEndpoint::Submission ? SubmissionOf(dir / "job.pdf", kDemoKey)
                                                                   : RequestFor(c.endpoint, "/x", kDemoKey);
        request.silent = c.silent;
        std::string reply;
        test::StreamCapture err(STDERR_FILENO);
        // The silent row expects this code as well, so a caller cannot tell from the result
        // whether a window was really shown.
        EXPECT_EQ(PerformApiRequest(request, reply), kRequestFailedShown);
        const std::string errors = err.Take();
        EXPECT_NE(errors.find("curl_easy_perform() failed: " + refused + "\n"), std::string::npos);
        if (c.text.empty()) {
            EXPECT_TRUE(messages.shown.empty());
            // Without a window the failure is told on standard error.
            EXPECT_NE(errors.find("Upload Failed : " + refused + "\n"), std::string::npos) << errors;
            continue;
        }
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, c.caption);
        EXPECT_EQ(messages.shown[0].text, c.text);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    }
}

TEST(RequestFrame, UntrustedCertificateIsRefusedBeforeAnyRequest) {
    // The second argument selects a certificate that the client does not accept. The TLS handshake
    // comes before any HTTP data, so refusing it there keeps the authorization line from being
    // sent.
    TlsCaptureServer impostor(kOkReply, "untrusted-server");
    ScopedApiBase base(impostor.baseUrl());
    ScopedMessageRecorder messages;
    std::string reply;
    test::StreamCapture quiet(STDERR_FILENO);
    EXPECT_EQ(PerformApiRequest(RequestFor(ApiEndpoint::Account, "/v1/me", kDemoKey), reply),
              kRequestFailedShown);
    ASSERT_EQ(messages.shown.size(), 1u);
    // Only the start is compared because the rest of the text depends on the TLS library behind
    // libcurl.
    EXPECT_TRUE(messages.shown[0].text.starts_with("Upload Failed : SSL")) << messages.shown[0].text;
    EXPECT_TRUE(impostor.requests().empty()) << "the key must never reach an untrusted peer";
}

TEST(RequestFrame, OnlyHttpsIsSpoken) {
    // Nothing listens on this port, so if plain HTTP were allowed the message would be "Couldn't
    // connect to server". The text expected below therefore proves that the scheme was refused
    // before a connection was tried.
    ScopedApiBase base("http://127.0.0.1:" + std::to_string(UnusedPort()));
    ScopedMessageRecorder messages;
    std::string reply;
    test::StreamCapture quiet(STDERR_FILENO);
    EXPECT_EQ(PerformApiRequest(RequestFor(ApiEndpoint::Contacts, "/v1/contacts", kDemoKey), reply),
              kRequestFailedShown);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Unsupported protocol");
}

TEST(RequestFrame, ServiceFaultsReachTheCallerAsTheyAre) {
    {
        // An HTTP error status is not judged here: the body goes to the scan.
        FaxServiceProcess service(FaxServiceOptions{{"--http500"}});
        ScopedApiBase base(service.baseUrl());
        std::string reply;
        test::StreamCapture quiet(STDOUT_FILENO);
        EXPECT_EQ(PerformApiRequest(RequestFor(ApiEndpoint::Countries, "/fax/countries", kDemoKey), reply),
                  kRequestOk);
        EXPECT_NE(reply.find("<h1>500 Internal Server Error</h1>"), std::string::npos);
    }
    {
        // The connection ends before the announced length has arrived. Unlike the error status
        // above, this is a failed transfer, so the caller gets a failure code and the user a
        // message.
        FaxServiceProcess service(FaxServiceOptions{{"--cut-reply"}});
        ScopedApiBase base(service.baseUrl());
        ScopedMessageRecorder messages;
        std::string reply;
        test::StreamCapture quiet(STDERR_FILENO);
        EXPECT_EQ(PerformApiRequest(RequestFor(ApiEndpoint::CoverPages, "/coverpages?x", kDemoKey), reply),
                  kRequestFailedShown);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Upload Failed : Transferred a partial file");
    }
}

TEST(RequestFrame, ASilentServiceIsGivenUpAfterTheStallTime) {
    // The answer would come after 6 seconds and the limit is 2, so without a working limit this
    // call would succeed. The request has no body, which matches the 0 of 0 row in the StallWatch
    // table: the short limit applies.
    FaxServiceProcess service(FaxServiceOptions{{"--delay-ms", "6000"}});
    ScopedApiBase base(service.baseUrl());
    test::ScopedEnv stall("ORVANE_STALL_SECONDS", "2");
    ScopedMessageRecorder messages;
    std::string reply;
    test::StreamCapture quiet(STDERR_FILENO);
    EXPECT_EQ(PerformApiRequest(RequestFor(ApiEndpoint::Contacts, "/v1/contacts", kDemoKey), reply),
              kRequestFailedShown);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Timeout was reached");
}

// The service holds the whole fax before it answers; an answer later than
// the stall time is still an answer.
TEST(RequestFrame, ASlowAnswerToACompleteSubmissionIsWaitedFor) {
    // The answer takes 3.5 seconds against a stall time of 1, so this passes only if the short
    // limit stops counting once the document has been sent.
    FaxServiceProcess service(FaxServiceOptions{{"--delay-ms", "3500", "--fault-path", "/v1/fax/send"}});
    ScopedApiBase base(service.baseUrl());
    test::ScopedEnv stall("ORVANE_STALL_SECONDS", "1");
    test::TempDir dir;
    test::WriteFileBytes(dir / "job.pdf", "%PDF-1.4 slow answer");
    ScopedMessageRecorder messages;
    std::string reply;
    test::StreamCapture quiet(STDERR_FILENO);
    test::StreamCapture quietOut(STDOUT_FILENO);
    EXPECT_EQ(PerformApiRequest(SubmissionOf(dir / "job.pdf", kDemoKey), reply), kRequestOk);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_NE(reply.find("\"success\":true"), std::string::npos) << reply;
}

// ... and no longer than the reply wait: the service holds its answer (it has
// the whole fax then) until the test's end.
TEST(RequestFrame, AnAnswerHeldPastTheReplyWaitIsGivenUp) {
    // Declared before the service so that it is destroyed after it: the directory must exist for
    // as long as the service watches for the release file.
    test::TempDir dir;
    // This file is never created here, so the answer does not come and only the client's own limit
    // can end the call.
    const std::string release = dir / "release";
    FaxServiceProcess service(FaxServiceOptions{{"--hold-until", release, "--fault-path", "/v1/fax/send"}});
    ScopedApiBase base(service.baseUrl());
    test::ScopedEnv stall("ORVANE_STALL_SECONDS", "1");
    // Must be longer than the stall time, or the elapsed time could not show which of the two
    // limits ended the wait.
    test::ScopedEnv replyWait("ORVANE_REPLY_WAIT_SECONDS", "3");
    test::WriteFileBytes(dir / "job.pdf", "%PDF-1.4 held answer");
    ScopedMessageRecorder messages;
    std::string reply;
    test::StreamCapture quiet(STDERR_FILENO);
    test::StreamCapture quietOut(STDOUT_FILENO);
    // A steady clock is not moved by changes to the system time, which could otherwise falsify the
    // measured wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PerformApiRequest(SubmissionOf(dir / "job.pdf", kDemoKey), reply), kRequestFailedShown);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    // The marker shows that the upload was complete. Without it, a timeout in the middle of the
    // upload would look the same in the message.
    EXPECT_TRUE(std::filesystem::exists(release + ".held")) << "the service never had the whole fax";
    // Had the stall time been applied to the finished upload, the call would have ended after
    // about 1 second.
    EXPECT_GE(waited.count(), 3.0) << "given up before the reply wait was over";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Upload Failed : Timeout was reached");
}

TEST(RequestFrame, AnUploadThatStallsIsGivenUpAfterTheStallTime) {
    TlsCaptureServer peer(TlsCaptureServer::OkReply("{}"));
    // Has to be set before the call. The server takes the request head and then leaves the body
    // unread, so the sender can go on only until the buffers between them are full.
    peer.StopReadingAfterHead();
    ScopedApiBase base(peer.baseUrl());
    // The reply wait is left alone: the body never gets out completely, so this shorter limit is
    // the one that must end the call.
    test::ScopedEnv stall("ORVANE_STALL_SECONDS", "1");
    test::TempDir dir;
    // Far more than the connection's buffers hold, so the upload must wait.
    test::WriteFileBytes(dir / "big.pdf", "%PDF-1.4\n" + std::string(32 * 1024 * 1024, 'x'));
    ScopedMessageRecorder messages;
    std::string reply;
    test::StreamCapture quiet(STDERR_FILENO);
    EXPECT_EQ(PerformApiRequest(SubmissionOf(dir / "big.pdf", kDemoKey), reply), kRequestFailedShown);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Upload Failed : Timeout was reached");
}

struct StallCase {
    const char* what;
    // Seconds between two calls that report the same byte counts.
    double quietFor;
    std::int64_t uploadNow, uploadTotal;
    bool expired;
};

TEST(StallWatch, TheQuietLimitDependsOnWhetherTheBodyIsOut) {
    // Limits of 2 s while uploading and 60 s once the body has been sent.
    const StallCase cases[] = {
        {"upload quiet under the stall time", 1.9, 500, 1000, false},
        {"upload quiet for the stall time", 2.0, 500, 1000, true},
        {"body out, quiet past the stall time", 30.0, 1000, 1000, false},
        {"body out, quiet for the reply wait", 60.0, 1000, 1000, true},
        {"size unknown counts as still uploading", 2.0, 0, 0, true},
    };
    for (const auto& c : cases) {
        // A watch remembers when bytes last moved, so each row needs its own. The first argument
        // is the limit during the upload, the second the one after it.
        StallWatch watch(2.0, 60.0);
        // The first call only sets the starting point at 100.0 and cannot expire.
        EXPECT_FALSE(watch.Expired(100.0, c.uploadNow, c.uploadTotal, 0)) << c.what;
        // The counts are unchanged, so the whole interval is quiet time. Reaching the limit is
        // enough: 102.0 - 100.0 = 2.0 expires, while 101.9 gives 1.9 and does not.
        EXPECT_EQ(watch.Expired(100.0 + c.quietFor, c.uploadNow, c.uploadTotal, 0), c.expired) << c.what;
    }
    // Any byte moving starts the quiet time again.
    StallWatch watch(2.0, 60.0);
    EXPECT_FALSE(watch.Expired(0.0, 0, 1000, 0));
    // The count rises from 0 to 100, so quiet time restarts at 1.5. The next call at 3.0 sees only
    // 1.5 quiet seconds, although 3 have passed since the start.
    EXPECT_FALSE(watch.Expired(1.5, 100, 1000, 0));
    EXPECT_FALSE(watch.Expired(3.0, 100, 1000, 0));
    // Bytes move again and the body is now complete, so quiet time restarts at 4.0 under the 60
    // second limit. At 50.0 it is 46 seconds, and at 64.0 exactly 60, which expires.
    EXPECT_FALSE(watch.Expired(4.0, 1000, 1000, 10));
    EXPECT_FALSE(watch.Expired(50.0, 1000, 1000, 10));
    EXPECT_TRUE(watch.Expired(64.0, 1000, 1000, 10));
}

TEST(RequestFrame, MissingDocumentFailsWithTheLibrarysReadError) {
    FaxServiceProcess service;
    ScopedApiBase base(service.baseUrl());
    ScopedMessageRecorder messages;
    std::string reply;
    test::StreamCapture quiet(STDERR_FILENO);
    // The service is running and would answer, so the missing file is the only cause of failure.
    // It is reported like a transfer error, with the submission's prefix before libcurl's own
    // text, and callers need no separate check for it.
    EXPECT_EQ(PerformApiRequest(SubmissionOf("/nonexistent/Fax_job.pdf", kDemoKey), reply),
              kRequestFailedShown);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Upload Failed : Failed to open/read local data from file/application");
}

} // namespace
} // namespace orvane
