// The updater's installer download (its HTTPS layer and 4096-byte copy loop)
// against the curl program, both fetching the same large installer from the
// substitute service in the same run. Prints the throughput of each, their
// ratio (goal: at least 0.9) and how much this process's memory grew during
// the updater's downloads (goal: flat, whatever the file's size).
//
// download_bench [megabytes] [rounds]   (default 200 MB, 4 rounds; the best round of each counts)

#include "bench/bench_support.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"
#include "updater/installer_download.h"
#include "updater/updater_http.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::Clock;
using orvane::bench::FileSize;
using orvane::bench::kMegabyte;
using orvane::bench::MegabytesPerSecond;
using orvane::bench::SecondsSince;
using orvane::bench::StatusKiB;
using orvane::bench::WriteRandomFile;

constexpr long kDefaultMegabytes = 200;
constexpr int kDefaultRounds = 4;
constexpr double kThroughputGoal = 0.9;
// Growth below this counts as flat: allocator and library bookkeeping.
constexpr long kFlatGrowthKiB = 2048;
constexpr const char* kInstallerPath = "/Veltro-storage/downloads/print-driver/wl-rdpupdate.exe";
constexpr const char* kWarmUpPath = "/Veltro-storage/downloads/print-driver/warm-up.bin";
constexpr std::uint64_t kWarmUpBytes = 64 * 1024;

// Seconds for one download through the updater's own layer; negative when it failed.
double UpdaterDownload(orvane::HttpSession& session, const std::string& url, const std::string& file,
                       std::uint64_t expected) {
    orvane::StoredFileIdentity stored;
    const auto start = Clock::now();
    const orvane::DownloadOutcome outcome = orvane::DownloadInstaller(session, url, file, {}, stored);
    const double seconds = SecondsSince(start);
    return outcome == orvane::DownloadOutcome::Stored && FileSize(file) == expected ? seconds : -1.0;
}

// Seconds for one download by the curl program; negative when it failed.
double CurlDownload(const std::string& url, const std::string& file, std::uint64_t expected) {
    const auto start = Clock::now();
    const orvane::ProcessOutcome outcome =
        orvane::RunProcessAndWait({CURL_PROGRAM, "--silent", "--show-error", "--fail", "--cacert",
                                   orvane::test::DevCaFile(), "--output", file, url});
    const double seconds = SecondsSince(start);
    return outcome.exitCode == 0 && FileSize(file) == expected ? seconds : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kDefaultMegabytes;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : kDefaultRounds;
    if (megabytes <= 0 || rounds <= 0) {
        std::fputs("usage: download_bench [megabytes] [rounds]\n", stderr);
        return 2;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) * kMegabyte;

    orvane::test::TempDir work;
    const std::string fixtures = work / "fixtures";
    fs::copy(orvane::test::kServiceFixtures, fixtures, fs::copy_options::recursive);
    WriteRandomFile(fixtures + "/downloads/print-driver/wl-rdpupdate.exe", bytes);
    WriteRandomFile(fixtures + "/downloads/print-driver/warm-up.bin", kWarmUpBytes);
    orvane::test::FaxServiceProcess service({.fixtures = fixtures});
    orvane::test::ScopedEnv ca("ORVANE_CA_FILE", orvane::test::DevCaFile());
    const std::string url = service.baseUrl() + kInstallerPath;
    const std::string updaterFile = work / "updater.exe";
    const std::string curlFile = work / "curl.exe";

    auto session = orvane::HttpSession::Open("AutoUpdateAgent");
    if (!session) {
        std::fputs("download_bench: the HTTP library cannot start\n", stderr);
        return 1;
    }
    // The first transfer sets up what every later one shares (the trusted
    // certificates, the TLS context); that is not growth with the file's size.
    if (UpdaterDownload(*session, service.baseUrl() + kWarmUpPath, updaterFile, kWarmUpBytes) < 0) {
        std::fputs("download_bench: the warm-up download failed\n", stderr);
        return 1;
    }
    const long hwmBefore = StatusKiB("VmHWM");
    const long rssBefore = StatusKiB("VmRSS");
    double updaterBest = 0.0;
    double curlBest = 0.0;
    for (int round = 1; round <= rounds; ++round) {
        // Each goes first in every other round, so neither always finds the
        // other's file still being written back.
        double updaterSeconds = 0.0;
        double curlSeconds = 0.0;
        if (round % 2 == 1) {
            updaterSeconds = UpdaterDownload(*session, url, updaterFile, bytes);
            curlSeconds = CurlDownload(url, curlFile, bytes);
        } else {
            curlSeconds = CurlDownload(url, curlFile, bytes);
            updaterSeconds = UpdaterDownload(*session, url, updaterFile, bytes);
        }
        if (updaterSeconds < 0 || curlSeconds < 0) {
            std::fprintf(stderr, "download_bench: round %d failed (updater %s, curl %s)\n", round,
                         updaterSeconds < 0 ? "failed" : "ok", curlSeconds < 0 ? "failed" : "ok");
            return 1;
        }
        std::printf("round %d: updater %.1f MB/s, curl %.1f MB/s\n", round,
                    MegabytesPerSecond(bytes, updaterSeconds), MegabytesPerSecond(bytes, curlSeconds));
        updaterBest = std::max(updaterBest, MegabytesPerSecond(bytes, updaterSeconds));
        curlBest = std::max(curlBest, MegabytesPerSecond(bytes, curlSeconds));
        fs::remove(updaterFile);
        fs::remove(curlFile);
    }
    const long hwmGrowth = StatusKiB("VmHWM") - hwmBefore;
    const long rssGrowth = StatusKiB("VmRSS") - rssBefore;
    const double ratio = updaterBest / curlBest;

    std::printf("installer download of %ld MB, best of %d rounds:\n", megabytes, rounds);
    std::printf("  updater %.1f MB/s, curl -o %.1f MB/s\n", updaterBest, curlBest);
    orvane::bench::ReportRatio("download: updater / curl throughput", ratio, orvane::bench::Goal::AtLeast,
                               kThroughputGoal);
    std::printf(
        "  memory growth during the updater's downloads: VmHWM %+ld KiB, VmRSS %+ld KiB (goal: flat): %s\n",
        hwmGrowth, rssGrowth, hwmGrowth < kFlatGrowthKiB ? "met" : "MISSED");
    return 0;
}
