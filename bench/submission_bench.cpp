// Fax submission of a large PDF to the substitute service (LumioUI's
// multipart upload through its request layer) against `curl -F` sending the
// same form to the same service, taking turns in the same run. Prints the
// throughput ratio (goal: at least 0.9 of curl's) and how much this
// process's peak memory grew during LumioUI's uploads (goal: at most 16 MB:
// the file is streamed, never held).
//
// submission_bench [megabytes] [rounds]   (default 100 MB, 3 rounds; the best round of each counts)

#include "bench/bench_support.h"
#include "cloudclient/fax_submission.h"
#include "cloudclient/recipients.h"
#include "platform/message_service.h"
#include "platform/process_runner.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::Clock;
using orvane::bench::kMegabyte;
using orvane::bench::MegabytesPerSecond;
using orvane::bench::SecondsSince;

constexpr long kDefaultMegabytes = 100;
constexpr int kDefaultRounds = 3;
constexpr double kThroughputGoal = 0.9;
constexpr long kGrowthGoalKiB = 16 * 1024;
constexpr std::uint64_t kWarmUpBytes = 64 * 1024;
constexpr const char* kKey = "demo-key-0001";
constexpr const char* kSubmissionPath = "/v1/fax/send";

orvane::FaxSubmission Submission(const orvane::RecipientLists& recipients, const std::string& document) {
    orvane::FaxSubmission fax;
    fax.recipients = &recipients;
    fax.documentPath = document;
    fax.key = kKey;
    return fax;
}

// The faxes the service stored; each round removes its own.
void EmptyOutbox(const std::string& outbox) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(outbox, ignored)) {
        fs::remove_all(entry.path(), ignored);
    }
}

// Seconds for LumioUI's submission; negative when the service refused it.
double LumioUiUpload(const orvane::FaxSubmission& fax) {
    orvane::ScopedMessageRecorder messages;
    // The progress lines and the reply the request layer writes go to
    // /dev/null, as curl's do.
    const orvane::bench::SilencedStreams quiet;
    const auto start = Clock::now();
    const int result = orvane::SubmitFax(fax);
    const double seconds = SecondsSince(start);
    return result == orvane::kSubmissionAccepted ? seconds : -1.0;
}

// The same form, part for part, as curl arguments: text parts literally
// (--form-string), the file by its path.
std::vector<std::string> CurlCommand(const orvane::FaxSubmission& fax, const std::string& baseUrl) {
    std::vector<std::string> command{CURL_PROGRAM,   "--silent",
                                     "--show-error", "--fail",
                                     "--output",     "/dev/null",
                                     "--cacert",     orvane::test::DevCaFile(),
                                     "--header",     orvane::AuthorizationLine(fax.key)};
    for (const orvane::FormPart& part : orvane::BuildSubmissionForm(fax)) {
        if (part.isFile) {
            command.insert(command.end(),
                           {"--form", part.name + "=@" + part.value + ";type=" + part.contentType});
        } else {
            command.insert(command.end(), {"--form-string", part.name + "=" + part.value});
        }
    }
    command.push_back(baseUrl + kSubmissionPath);
    return command;
}

double CurlUpload(const std::vector<std::string>& command) {
    const auto start = Clock::now();
    const orvane::ProcessOutcome outcome = orvane::RunProcessAndWait(command);
    const double seconds = SecondsSince(start);
    return outcome.exitCode == 0 ? seconds : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kDefaultMegabytes;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : kDefaultRounds;
    if (megabytes <= 0 || rounds <= 0) {
        std::fputs("usage: submission_bench [megabytes] [rounds]\n", stderr);
        return 2;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) * kMegabyte;
    orvane::test::TempDir work;
    const std::string document = work / "Fax_12152026-120000.pdf";
    const std::string warmUp = work / "Fax_12152026-115959.pdf";
    orvane::bench::WriteRandomFile(document, bytes, "%PDF-1.4\n");
    orvane::bench::WriteRandomFile(warmUp, kWarmUpBytes, "%PDF-1.4\n");

    orvane::test::FaxServiceProcess service;
    orvane::test::ScopedApiBase base(service.baseUrl());
    orvane::RecipientLists recipients;
    orvane::AppendTypedNumber(recipients, "6135550101", "1");
    const orvane::FaxSubmission fax = Submission(recipients, document);
    const std::vector<std::string> curl = CurlCommand(fax, service.baseUrl());

    // The first transfer sets up what every later one shares (the trusted
    // certificates, the TLS library); that is not growth with the file's size.
    if (LumioUiUpload(Submission(recipients, warmUp)) < 0) {
        std::fputs("submission_bench: the warm-up submission failed\n", stderr);
        return 1;
    }
    EmptyOutbox(service.outbox());
    const long peakBefore = orvane::bench::StatusKiB("VmHWM");
    double lumioBest = 0.0;
    double curlBest = 0.0;
    for (int round = 1; round <= rounds; ++round) {
        // Each goes first in every other round.
        double lumioSeconds = 0.0;
        double curlSeconds = 0.0;
        if (round % 2 == 1) {
            lumioSeconds = LumioUiUpload(fax);
            curlSeconds = CurlUpload(curl);
        } else {
            curlSeconds = CurlUpload(curl);
            lumioSeconds = LumioUiUpload(fax);
        }
        EmptyOutbox(service.outbox());
        if (lumioSeconds < 0 || curlSeconds < 0) {
            std::fprintf(stderr, "submission_bench: round %d failed (LumioUI %s, curl %s)\n", round,
                         lumioSeconds < 0 ? "failed" : "ok", curlSeconds < 0 ? "failed" : "ok");
            return 1;
        }
        std::printf("round %d: LumioUI %.1f MB/s, curl -F %.1f MB/s\n", round,
                    MegabytesPerSecond(bytes, lumioSeconds), MegabytesPerSecond(bytes, curlSeconds));
        lumioBest = std::max(lumioBest, MegabytesPerSecond(bytes, lumioSeconds));
        curlBest = std::max(curlBest, MegabytesPerSecond(bytes, curlSeconds));
    }
    const long peakGrowth = orvane::bench::StatusKiB("VmHWM") - peakBefore;

    std::printf(
        "fax submission of %ld MB, best of %d rounds: LumioUI %.1f MB/s, curl -F %.1f MB/s, peak memory "
        "growth %+ld KiB\n",
        megabytes, rounds, lumioBest, curlBest, peakGrowth);
    orvane::bench::ReportRatio("submission: LumioUI / curl -F throughput", lumioBest / curlBest,
                               orvane::bench::Goal::AtLeast, kThroughputGoal);
    orvane::bench::ReportRatio("submission: peak memory growth in MB",
                               static_cast<double>(peakGrowth) / 1024.0, orvane::bench::Goal::AtMost,
                               static_cast<double>(kGrowthGoalKiB) / 1024.0);
    return 0;
}
