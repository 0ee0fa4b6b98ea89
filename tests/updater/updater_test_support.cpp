#include "updater_test_support.h"
#include "tests/support/build_paths.h"

#include "platform/process_runner.h"
#include "tests/support/child_process.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;

namespace {

constexpr auto kProbePatience = std::chrono::seconds(60);
constexpr auto kMarkPollInterval = std::chrono::milliseconds(20);
constexpr const char* kInstallerInFixtures = "downloads/print-driver/wl-rdpupdate.exe";

std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::string SignedInstallerBytes() {
    return ReadFileBytes(orvane::test::kSignedTestInstaller);
}

std::string UnsignedInstallerBytes() {
    return ReadFileBytes(orvane::test::kUnsignedTestInstaller);
}

std::string SignedWith(const std::string& bytes, const std::string& publisher) {
    TempDir folder;
    const std::string file = folder / "to sign.exe";
    WriteFileBytes(file, bytes);
    const ProcessOutcome outcome = RunProcessAndWait(
        {orvane::test::kSignTool, "--key", DevKeyFile(publisher), "--cert", DevCertFile(publisher), file});
    EXPECT_EQ(outcome.exitCode, 0) << "orvane-sign could not sign with " << publisher;
    return ReadFileBytes(file);
}

std::string MakeFixtures(const TempDir& folder, const std::string& installer,
                         const std::optional<std::string>& serverJson) {
    const std::string fixtures = folder / "fixtures";
    fs::copy(orvane::test::kServiceFixtures, fixtures, fs::copy_options::recursive);
    WriteFileBytes(fixtures + "/" + kInstallerInFixtures, installer);
    if (serverJson) {
        WriteFileBytes(fixtures + "/server.json", *serverJson);
    }
    return fixtures;
}

ScopedUpdaterAddresses::ScopedUpdaterAddresses(const FaxServiceProcess& service)
    : api_(service.baseUrl()),
      download_("ORVANE_DOWNLOAD_BASE", service.baseUrl() + "/Veltro-storage/downloads/") {}

ProbeRun RunProbe(const std::string& program, const std::string& operation) {
    TempDir folder;
    const std::string reportFile = folder / "report.txt";
    const std::vector<std::string> argv = {program, operation, reportFile};
    ProbeRun run;
    run.exitCode = FinishChild(SpawnChild(argv), kProbePatience);
    run.report = Lines(reportFile);
    return run;
}

bool WaitForMark(const std::string& path, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const std::string text = ReadFileBytes(path);
        if (!text.empty() && text.back() == '\n') {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kMarkPollInterval);
    }
}

std::vector<std::string> LoggedRequests(const std::string& logFile) {
    return Lines(logFile);
}

} // namespace orvane::test
