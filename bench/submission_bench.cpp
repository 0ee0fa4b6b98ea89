// Fax submission of a large PDF to the substitute service: LumioUI's
// multipart upload through its request layer (submission_probe) against
// `curl -F` sending the same form, both as processes, back to back in each
// round (each going first in every other round). Before a round counts, the
// two faxes the service stored are checked to be the same: the same parts,
// values and content types, and the same document bytes. The throughput
// figure is the median of the rounds' ratios (goal: at least 0.9 of curl's).
// Memory: the probe's peak with this file against its peak with a 64 KB one
// (goal: at most 16 MB more: the file is streamed, never held).
//
// submission_bench [megabytes] [rounds] [--smoke]
//   (default 100 MB, 3 rounds; --smoke: 1 MB, 1 round, goals not enforced)

#include "bench/bench_support.h"
#include "cloudclient/fax_submission.h"
#include "cloudclient/recipients.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::kMegabyte;
using orvane::bench::MegabytesPerSecond;
using orvane::bench::TimedRun;

constexpr long kDefaultMegabytes = 100;
constexpr long kSmokeMegabytes = 1;
constexpr int kDefaultRounds = 3;
constexpr double kThroughputGoal = 0.9;
constexpr long kGrowthGoalKiB = 16 * 1024;
constexpr std::uint64_t kSmallDocumentBytes = 64 * 1024;
constexpr auto kTransferLimit = std::chrono::seconds(300);
constexpr const char* kKey = "demo-key-0001";
constexpr const char* kTypedNumber = "6135550101";
constexpr const char* kDialCode = "1";
constexpr const char* kSubmissionPath = "/v1/fax/send";
constexpr const char* kPdfHead = "%PDF-1.4\n";
constexpr const char* kManifestName = "manifest.json";

// The same form, part for part, as curl arguments: text parts literally
// (--form-string), the file by its path.
std::vector<std::string> CurlCommand(const std::string& document, const std::string& baseUrl) {
    orvane::RecipientLists recipients;
    orvane::AppendTypedNumber(recipients, kTypedNumber, kDialCode);
    orvane::FaxSubmission fax;
    fax.recipients = &recipients;
    fax.documentPath = document;
    fax.key = kKey;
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

TimedRun ProbeUpload(const std::string& document) {
    return orvane::bench::RunTimed(
        {orvane::bench::BenchProgram("submission_probe"), document, kTypedNumber, kKey}, kTransferLimit);
}

// The one fax the service stored since the outbox was last emptied: its
// folder, or "" when there is not exactly one.
std::string OnlyStoredFax(const std::string& outbox) {
    std::vector<std::string> folders;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(outbox, ignored)) {
        folders.push_back(entry.path().string());
    }
    return folders.size() == 1 ? folders.front() : "";
}

void EmptyOutbox(const std::string& outbox) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(outbox, ignored)) {
        fs::remove_all(entry.path(), ignored);
    }
}

// "" when both stored faxes hold the same parts (the fax's own number
// aside) and the same bytes in each file part; otherwise what differs.
std::string StoredFaxesDiffer(const std::string& ours, const std::string& curls) {
    nlohmann::json mine = nlohmann::json::parse(std::ifstream(ours + "/" + kManifestName), nullptr, false);
    nlohmann::json theirs = nlohmann::json::parse(std::ifstream(curls + "/" + kManifestName), nullptr, false);
    if (mine.is_discarded() || theirs.is_discarded()) {
        return "a stored fax has no readable manifest";
    }
    mine.erase("faxId");
    theirs.erase("faxId");
    if (mine != theirs) {
        return "the stored forms differ:\n  ours: " + mine.dump() + "\n  curl's: " + theirs.dump();
    }
    for (const auto& part : mine["parts"]) {
        const std::string file = part.value("file", "");
        if (!orvane::bench::SameFileContents(ours + "/" + file, curls + "/" + file)) {
            return "the stored part " + part.value("name", "") + " differs";
        }
    }
    return "";
}

// Runs one side, keeps its stored fax apart (moved to `keep`) and returns
// its run; a side whose fax did not arrive fails.
TimedRun RunSide(const std::string& outbox, const std::string& keep, bool probe, const std::string& document,
                 const std::vector<std::string>& curl) {
    TimedRun run = probe ? ProbeUpload(document) : orvane::bench::RunTimed(curl, kTransferLimit);
    const std::string stored = OnlyStoredFax(outbox);
    if (stored.empty()) {
        run.exitCode = run.exitCode == 0 ? -1 : run.exitCode;
        EmptyOutbox(outbox);
        return run;
    }
    fs::remove_all(keep);
    fs::rename(stored, keep);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const orvane::bench::BenchArguments arguments = orvane::bench::ReadBenchArguments(argc, argv);
    const long megabytes = arguments.smoke ? kSmokeMegabytes : arguments.PositiveOr(0, kDefaultMegabytes);
    const int rounds = arguments.smoke ? 1 : static_cast<int>(arguments.PositiveOr(1, kDefaultRounds));
    const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) * kMegabyte;
    orvane::test::TempDir work;
    const std::string document = work / "Fax_12152026-120000.pdf";
    const std::string smallDocument = work / "Fax_12152026-115959.pdf";
    orvane::bench::WriteRandomFile(document, bytes, kPdfHead);
    orvane::bench::WriteRandomFile(smallDocument, kSmallDocumentBytes, kPdfHead);

    orvane::test::FaxServiceProcess service;
    orvane::test::ScopedApiBase base(service.baseUrl());
    const std::vector<std::string> curl = CurlCommand(document, service.baseUrl());
    const std::string ourFax = work / "our fax";
    const std::string curlFax = work / "curl's fax";

    std::vector<double> probeSeconds;
    std::vector<double> curlSeconds;
    long probePeakKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool probeFirst = round % 2 == 0;
        const TimedRun first =
            RunSide(service.outbox(), probeFirst ? ourFax : curlFax, probeFirst, document, curl);
        const TimedRun second =
            RunSide(service.outbox(), probeFirst ? curlFax : ourFax, !probeFirst, document, curl);
        const TimedRun& probe = probeFirst ? first : second;
        const TimedRun& curlRun = probeFirst ? second : first;
        std::string problem;
        if (!probe.Succeeded() || !curlRun.Succeeded()) {
            problem = std::string("a submission failed (submission_probe ") +
                      (probe.Succeeded() ? "ok" : "failed") + ", curl " +
                      (curlRun.Succeeded() ? "ok" : "failed") + ")";
        } else {
            problem = StoredFaxesDiffer(ourFax, curlFax);
        }
        if (!problem.empty()) {
            std::fprintf(stderr, "submission_bench: round %d: %s\n", round + 1, problem.c_str());
            return 1;
        }
        std::printf("round %d: submission_probe %.1f MB/s, curl -F %.1f MB/s\n", round + 1,
                    MegabytesPerSecond(bytes, probe.seconds), MegabytesPerSecond(bytes, curlRun.seconds));
        probeSeconds.push_back(probe.seconds);
        curlSeconds.push_back(curlRun.seconds);
        probePeakKiB = std::max(probePeakKiB, probe.peakKiB);
    }
    const TimedRun small = RunSide(service.outbox(), work / "small fax", true, smallDocument, curl);
    if (!small.Succeeded()) {
        std::fputs("submission_bench: the probe could not send the 64 KB document\n", stderr);
        return 1;
    }

    using orvane::bench::Median;
    std::printf("fax submission of %ld MB, %d rounds, the same stored fax on both sides:\n", megabytes,
                rounds);
    std::printf("  submission_probe median %.1f MB/s, curl -F median %.1f MB/s\n",
                MegabytesPerSecond(bytes, Median(probeSeconds)),
                MegabytesPerSecond(bytes, Median(curlSeconds)));
    orvane::bench::GoalTally goals(!arguments.smoke);
    goals.Ratio("submission: submission_probe / curl -F throughput (median of the rounds' ratios)",
                Median(orvane::bench::RoundRatios(curlSeconds, probeSeconds)), orvane::bench::Goal::AtLeast,
                kThroughputGoal);
    orvane::bench::ReportMemoryGrowth(goals, "submission", megabytes, probePeakKiB, small.peakKiB,
                                      kGrowthGoalKiB);
    return goals.ExitStatus();
}
