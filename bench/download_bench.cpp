// Tidewatch's installer download and the check that must pass before the
// installer may start, against the console programs doing the same work,
// both as processes fetching the same large installer from the substitute
// service, back to back in each round (each going first in every other
// round). Our side (download_probe) is the updater's HTTPS layer and copy
// loop followed by the updater's signature check of the stored installer.
// The baseline is curl -o followed by openssl cms -verify of the same
// signature over the same bytes (see ConsoleCheck). Both downloads are
// checked to be the served installer, byte for byte, before a round counts.
// The throughput figure is the median of the rounds' ratios (goal: at least
// 0.9). Memory: the probe's peak with this installer against its peak with
// a 64 KB one (goal: flat, whatever the file's size).
//
// download_bench [megabytes] [rounds] [--smoke]
//   (default 200 MB, 4 rounds; --smoke: 1 MB, 1 round, goals not enforced)

#include "bench/bench_support.h"
#include "platform/file_descriptor.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"
#include "updater/signature_trailer.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::Clock;
using orvane::bench::kMegabyte;
using orvane::bench::MegabytesPerSecond;
using orvane::bench::TimedRun;

constexpr long kDefaultMegabytes = 200;
constexpr long kSmokeMegabytes = 1;
constexpr int kDefaultRounds = 4;
constexpr double kThroughputGoal = 0.9;
// Growth below this counts as flat: allocator and library bookkeeping.
constexpr long kFlatGrowthKiB = 2048;
constexpr std::uint64_t kSmallInstallerBytes = 64 * 1024;
constexpr auto kTransferLimit = std::chrono::seconds(300);
constexpr auto kSigningLimit = std::chrono::seconds(120);
constexpr auto kVerifyLimit = std::chrono::seconds(120);
constexpr std::size_t kCompareBlockBytes = 1 << 16;
constexpr mode_t kSignatureFileMode = 0600;
constexpr const char* kServedFolder = "/downloads/print-driver/";
constexpr const char* kInstallerName = "wl-rdpupdate.exe";
constexpr const char* kSmallInstallerName = "small-installer.exe";
constexpr const char* kUrlFolder = "/Veltro-storage/downloads/print-driver/";
constexpr const char* kPublisher = "publisher";

// A served installer of `bytes` random bytes, signed by the publisher that
// signed the probe; false when it could not be signed.
bool WriteSignedInstaller(const std::string& path, std::uint64_t bytes) {
    orvane::bench::WriteRandomFile(path, bytes);
    orvane::ProcessOptions options;
    options.timeLimit = kSigningLimit;
    const orvane::ProcessOutcome signing =
        orvane::RunProcessAndWait({orvane::test::kSignTool, "--key", orvane::test::DevKeyFile(kPublisher),
                                   "--cert", orvane::test::DevCertFile(kPublisher), "--product",
                                   "orvane-print-driver", "--version", "1.0.12.0", path},
                                  options);
    return signing.exitCode == 0;
}

// Where the signature sits in the signed file at `path`; nullopt when it
// carries none.
std::optional<orvane::SignedFileLayout> LayoutOf(const std::string& path) {
    const orvane::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file.valid() ? orvane::ReadSignedLayout(file.get()) : std::nullopt;
}

// Whether the file at `part` holds the `count` bytes of `whole` from `offset` on, and nothing more.
bool SameAsPartOf(const std::string& part, const std::string& whole, std::uint64_t offset,
                  std::uint64_t count) {
    std::ifstream a(part, std::ios::binary);
    std::ifstream b(whole, std::ios::binary);
    if (!a || !b || orvane::bench::FileSize(part) != count) {
        return false;
    }
    b.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> blockA(kCompareBlockBytes);
    std::vector<char> blockB(kCompareBlockBytes);
    for (std::uint64_t left = count; left > 0;) {
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, kCompareBlockBytes));
        if (!a.read(blockA.data(), n) || !b.read(blockB.data(), n) ||
            !std::equal(blockA.begin(), blockA.begin() + n, blockB.begin())) {
            return false;
        }
        left -= static_cast<std::uint64_t>(n);
    }
    return true;
}

TimedRun ProbeDownload(const std::string& url, const std::string& file) {
    fs::remove(file);
    return orvane::bench::RunTimed({orvane::bench::BenchProgram("download_probe"), url, file},
                                   kTransferLimit);
}

// The baseline: what the console programs do for the same result, the
// installer stored and its signature found valid over its bytes.
//
// The updater's check is CMS_verify of the detached CMS signature at the
// file's end over every byte before it, with CMS_BINARY (the bytes as they
// are, no line-end translation) and CMS_NO_SIGNER_CERT_VERIFY (the signer's
// certificate is not checked against an authority; trust comes from its key).
// `openssl cms -verify -binary -noverify` is that same call with those same
// flags over the same bytes, the SHA-256 hash of the whole content
// included; it is the closest the console offers, where `openssl dgst`
// would hash but not check the signature. What it leaves out costs
// microseconds: the updater's look at the signer count and the digest's
// strength, and its comparison of the signer's key with the running
// program's publisher. To learn that publisher the probe also checks the
// signature of its own small file first, work left on our side only.
//
// The console tool takes the signature and the content as files of their
// own, where the updater reads both in place in the one file. So between
// the two programs the stored file is cut where its signature starts (no
// content byte is copied: the file is shortened) and the signature's two
// kilobytes or so are written beside it; that cut is timed with the rest.
struct ConsoleCheck {
    TimedRun curl;
    double cutSeconds = 0.0;
    TimedRun openssl;
    bool cut = false;

    double Seconds() const { return curl.seconds + cutSeconds + openssl.seconds; }
};

// Cuts the stored installer at `file` into its signed bytes (left in `file`)
// and its signature (written to `signatureFile`); false when it carries no
// signature or a step fails.
bool CutOffSignature(const std::string& file, const std::string& signatureFile) {
    const orvane::FileDescriptor stored(open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (!stored.valid()) {
        return false;
    }
    const std::optional<orvane::SignedFileLayout> layout = orvane::ReadSignedLayout(stored.get());
    if (!layout) {
        return false;
    }
    std::string signature(layout->signatureBytes, '\0');
    if (!orvane::ReadExactlyAt(stored.get(), signature.data(), signature.size(), layout->contentBytes)) {
        return false;
    }
    const orvane::FileDescriptor out(
        open(signatureFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kSignatureFileMode));
    return out.valid() && orvane::WriteAll(out.get(), signature) &&
           ftruncate(stored.get(), static_cast<off_t>(layout->contentBytes)) == 0;
}

ConsoleCheck ConsoleDownload(const std::string& url, const std::string& file,
                             const std::string& signatureFile) {
    fs::remove(file);
    fs::remove(signatureFile);
    ConsoleCheck check;
    check.curl = orvane::bench::RunTimed({CURL_PROGRAM, "--silent", "--show-error", "--fail", "--cacert",
                                          orvane::test::DevCaFile(), "--output", file, url},
                                         kTransferLimit);
    if (!check.curl.Succeeded()) {
        return check;
    }
    const auto cutStart = Clock::now();
    check.cut = CutOffSignature(file, signatureFile);
    check.cutSeconds = orvane::bench::SecondsSince(cutStart);
    if (!check.cut) {
        return check;
    }
    check.openssl =
        orvane::bench::RunTimed({OPENSSL_PROGRAM, "cms", "-verify", "-binary", "-noverify", "-inform", "DER",
                                 "-in", signatureFile, "-content", file, "-out", "/dev/null"},
                                kVerifyLimit);
    return check;
}

struct Download {
    std::string url;
    std::string served;
    orvane::SignedFileLayout servedLayout;
    std::string probeFile;
    std::string curlFile;
    std::string signatureFile;
};

// "" when both sides stored the served installer and found its signature
// valid; otherwise what went wrong.
std::string RoundProblem(const Download& d, const TimedRun& probe, const ConsoleCheck& console) {
    if (!probe.Succeeded()) {
        return "download_probe ended with " + std::to_string(probe.exitCode) +
               " (1: no download, 3: the signature check refused the installer)";
    }
    if (!console.curl.Succeeded()) {
        return "curl ended with " + std::to_string(console.curl.exitCode);
    }
    if (!console.cut) {
        return "curl's file carries no signature to cut off";
    }
    if (!console.openssl.Succeeded()) {
        return "openssl cms -verify ended with " + std::to_string(console.openssl.exitCode) +
               " (4: the signature does not match the content)";
    }
    if (!orvane::bench::SameFileContents(d.probeFile, d.served)) {
        return "the probe's file is not the served installer";
    }
    // curl's file was cut in two: its signed bytes and its signature.
    const orvane::SignedFileLayout& layout = d.servedLayout;
    if (!SameAsPartOf(d.curlFile, d.served, 0, layout.contentBytes) ||
        !SameAsPartOf(d.signatureFile, d.served, layout.contentBytes, layout.signatureBytes)) {
        return "curl's file is not the served installer";
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    const orvane::bench::BenchArguments arguments = orvane::bench::ReadBenchArguments(argc, argv);
    const long megabytes = arguments.smoke ? kSmokeMegabytes : arguments.PositiveOr(0, kDefaultMegabytes);
    const int rounds = arguments.smoke ? 1 : static_cast<int>(arguments.PositiveOr(1, kDefaultRounds));
    const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) * kMegabyte;

    orvane::test::TempDir work;
    const std::string fixtures = work / "fixtures";
    fs::copy(orvane::test::kServiceFixtures, fixtures, fs::copy_options::recursive);
    const std::string served = fixtures + kServedFolder + kInstallerName;
    const std::string smallServed = fixtures + kServedFolder + kSmallInstallerName;
    if (!WriteSignedInstaller(served, bytes) || !WriteSignedInstaller(smallServed, kSmallInstallerBytes)) {
        std::fputs("download_bench: orvane-sign could not sign the installers\n", stderr);
        return 1;
    }
    const std::optional<orvane::SignedFileLayout> servedLayout = LayoutOf(served);
    if (!servedLayout) {
        std::fputs("download_bench: the served installer carries no signature\n", stderr);
        return 1;
    }
    orvane::test::FaxServiceProcess service({.fixtures = fixtures});
    orvane::test::ScopedEnv ca("ORVANE_CA_FILE", orvane::test::DevCaFile());
    const Download download{service.baseUrl() + kUrlFolder + kInstallerName,
                            served,
                            *servedLayout,
                            work / "probe.exe",
                            work / "curl.exe",
                            work / "curl.exe.p7s"};

    std::vector<double> probeSeconds;
    std::vector<double> consoleSeconds;
    std::vector<double> curlSeconds;
    long probePeakKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        TimedRun probe;
        ConsoleCheck console;
        if (round % 2 == 0) {
            probe = ProbeDownload(download.url, download.probeFile);
            console = ConsoleDownload(download.url, download.curlFile, download.signatureFile);
        } else {
            console = ConsoleDownload(download.url, download.curlFile, download.signatureFile);
            probe = ProbeDownload(download.url, download.probeFile);
        }
        const std::string problem = RoundProblem(download, probe, console);
        if (!problem.empty()) {
            std::fprintf(stderr, "download_bench: round %d: %s\n", round + 1, problem.c_str());
            return 1;
        }
        std::printf(
            "round %d: download_probe %.1f MB/s, curl + openssl %.1f MB/s (curl %.2f s, openssl %.2f s)\n",
            round + 1, MegabytesPerSecond(bytes, probe.seconds), MegabytesPerSecond(bytes, console.Seconds()),
            console.curl.seconds, console.openssl.seconds);
        probeSeconds.push_back(probe.seconds);
        consoleSeconds.push_back(console.Seconds());
        curlSeconds.push_back(console.curl.seconds);
        probePeakKiB = std::max(probePeakKiB, probe.peakKiB);
    }
    const TimedRun small =
        ProbeDownload(service.baseUrl() + kUrlFolder + kSmallInstallerName, work / "small.exe");
    if (!small.Succeeded()) {
        std::fputs("download_bench: the probe could not fetch the 64 KB installer\n", stderr);
        return 1;
    }

    using orvane::bench::Median;
    std::printf(
        "installer download of %ld MB and its signature check, %d rounds, the same file on both sides:\n",
        megabytes, rounds);
    std::printf("  download_probe median %.1f MB/s, curl -o + openssl cms -verify median %.1f MB/s "
                "(curl -o alone %.1f MB/s, for information)\n",
                MegabytesPerSecond(bytes, Median(probeSeconds)),
                MegabytesPerSecond(bytes, Median(consoleSeconds)),
                MegabytesPerSecond(bytes, Median(curlSeconds)));
    orvane::bench::GoalTally goals(!arguments.smoke);
    goals.Ratio("download: download_probe / curl + openssl throughput (median of the rounds' ratios)",
                Median(orvane::bench::RoundRatios(consoleSeconds, probeSeconds)),
                orvane::bench::Goal::AtLeast, kThroughputGoal);
    orvane::bench::ReportMemoryGrowth(goals, "download", megabytes, probePeakKiB, small.peakKiB,
                                      kFlatGrowthKiB);
    return goals.ExitStatus();
}
