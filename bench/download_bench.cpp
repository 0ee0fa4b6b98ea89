// Tidewatch's installer download against the curl program, both as
// processes fetching the same large installer from the substitute service,
// back to back in each round (each going first in every other round). Our
// side (download_probe) is the updater's HTTPS layer and copy loop followed
// by the updater's signature check of the stored installer: what happens
// before an installer may start. Both files are checked to be the served
// installer, byte for byte, before a round counts. The throughput figure is
// the median of the rounds' ratios (goal: at least 0.9). Memory: the probe's
// peak with this installer against its peak with a 64 KB one (goal: flat,
// whatever the file's size).
//
// download_bench [megabytes] [rounds] [--smoke]
//   (default 200 MB, 4 rounds; --smoke: 1 MB, 1 round, goals not enforced)

#include "bench/bench_support.h"
#include "platform/process_runner.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::kMegabyte;
using orvane::bench::MegabytesPerSecond;
using orvane::bench::TimedRun;

constexpr long kDefaultMegabytes = 200;
constexpr long kSmokeMegabytes = 1;
constexpr int kDefaultRounds = 4;
constexpr double kThroughputGoal = 0.9;
// Growth below this counts as flat: allocator and library bookkeeping.
constexpr long kFlatGrowthKiB = 2048;
constexpr double kKiBPerMegabyte = 1024.0;
constexpr std::uint64_t kSmallInstallerBytes = 64 * 1024;
constexpr auto kTransferLimit = std::chrono::seconds(300);
constexpr auto kSigningLimit = std::chrono::seconds(120);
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
        orvane::RunProcessAndWait({ORVANE_SIGN_TOOL, "--key", orvane::test::DevKeyFile(kPublisher), "--cert",
                                   orvane::test::DevCertFile(kPublisher), path},
                                  options);
    return signing.exitCode == 0;
}

TimedRun ProbeDownload(const std::string& url, const std::string& file) {
    fs::remove(file);
    return orvane::bench::RunTimed({ORVANE_BENCH_DIR "/download_probe", url, file}, kTransferLimit);
}

TimedRun CurlDownload(const std::string& url, const std::string& file) {
    fs::remove(file);
    return orvane::bench::RunTimed({CURL_PROGRAM, "--silent", "--show-error", "--fail", "--cacert",
                                    orvane::test::DevCaFile(), "--output", file, url},
                                   kTransferLimit);
}

struct Download {
    std::string url;
    std::string served;
    std::string probeFile;
    std::string curlFile;
};

// "" when both sides stored the served installer; otherwise what went wrong.
std::string RoundProblem(const Download& d, const TimedRun& probe, const TimedRun& curl) {
    if (!probe.Succeeded()) {
        return "download_probe ended with " + std::to_string(probe.exitCode) +
               " (1: no download, 3: the signature check refused the installer)";
    }
    if (!curl.Succeeded()) {
        return "curl ended with " + std::to_string(curl.exitCode);
    }
    if (!orvane::bench::SameFileContents(d.probeFile, d.served)) {
        return "the probe's file is not the served installer";
    }
    if (!orvane::bench::SameFileContents(d.curlFile, d.served)) {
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
    fs::copy(ORVANE_SERVICE_FIXTURES, fixtures, fs::copy_options::recursive);
    const std::string served = fixtures + kServedFolder + kInstallerName;
    const std::string smallServed = fixtures + kServedFolder + kSmallInstallerName;
    if (!WriteSignedInstaller(served, bytes) || !WriteSignedInstaller(smallServed, kSmallInstallerBytes)) {
        std::fputs("download_bench: orvane-sign could not sign the installers\n", stderr);
        return 1;
    }
    orvane::test::FaxServiceProcess service({.fixtures = fixtures});
    orvane::test::ScopedEnv ca("ORVANE_CA_FILE", orvane::test::DevCaFile());
    const Download download{service.baseUrl() + kUrlFolder + kInstallerName, served, work / "probe.exe",
                            work / "curl.exe"};

    std::vector<double> probeSeconds;
    std::vector<double> curlSeconds;
    long probePeakKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        TimedRun probe;
        TimedRun curl;
        if (round % 2 == 0) {
            probe = ProbeDownload(download.url, download.probeFile);
            curl = CurlDownload(download.url, download.curlFile);
        } else {
            curl = CurlDownload(download.url, download.curlFile);
            probe = ProbeDownload(download.url, download.probeFile);
        }
        const std::string problem = RoundProblem(download, probe, curl);
        if (!problem.empty()) {
            std::fprintf(stderr, "download_bench: round %d: %s\n", round + 1, problem.c_str());
            return 1;
        }
        std::printf("round %d: download_probe %.1f MB/s, curl %.1f MB/s\n", round + 1,
                    MegabytesPerSecond(bytes, probe.seconds), MegabytesPerSecond(bytes, curl.seconds));
        probeSeconds.push_back(probe.seconds);
        curlSeconds.push_back(curl.seconds);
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
    std::printf("  download_probe median %.1f MB/s, curl -o median %.1f MB/s\n",
                MegabytesPerSecond(bytes, Median(probeSeconds)),
                MegabytesPerSecond(bytes, Median(curlSeconds)));
    orvane::bench::GoalTally goals(!arguments.smoke);
    goals.Ratio("download: download_probe / curl throughput (median of the rounds' ratios)",
                Median(orvane::bench::RoundRatios(curlSeconds, probeSeconds)), orvane::bench::Goal::AtLeast,
                kThroughputGoal);
    std::printf("  the probe's peak memory: %ld KiB for %ld MB, %ld KiB for 64 KB\n", probePeakKiB, megabytes,
                small.peakKiB);
    goals.Ratio("download: the probe's peak memory growth with the file's size, in MB",
                static_cast<double>(probePeakKiB - small.peakKiB) / kKiBPerMegabyte,
                orvane::bench::Goal::AtMost, static_cast<double>(kFlatGrowthKiB) / kKiBPerMegabyte);
    return goals.ExitStatus();
}
