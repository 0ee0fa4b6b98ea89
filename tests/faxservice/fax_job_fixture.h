#pragma once

#include "faxservice/fax_job_service.h"
#include "legacy/fax_job_folder.h"
#include "tests/faxservice/private_hylafax.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane::test {

inline const std::string kCover = "%!PS-Adobe-3.0\n% the cover page\nshowpage\n";
inline const std::string kDocument = "%!PS-Adobe-3.0\n% the letter\nshowpage\n";

// The settings file of a sent job: the defaults of a new file, with `lines`
// after them taking precedence.
inline std::string SettingsWith(const std::string& lines) {
    std::string file = "[Setting]\n";
    std::istringstream wanted(lines);
    std::set<std::string> given;
    for (std::string line; std::getline(wanted, line);) {
        given.insert(line.substr(0, line.find('=')));
    }
    const char* defaults[] = {"CoverPage=Include",  "Subject=Invoice 42",   "SendSingleFax=1",
                              "SendIndividually=0", "SchSendImm=1",         "SchSendPost=0",
                              "KeepTryingDay=0",    "KeepTryingHour=00:00", "MaxDial=0",
                              "ScheduleTrue=0"};
    for (const std::string setting : defaults) {
        if (!given.count(setting.substr(0, setting.find('=')))) {
            file += setting + "\n";
        }
    }
    return file + lines;
}

// The real norvik-faxd as a child of the test, its errors in a log file;
// ended with SIGTERM (or killed) and reaped by the test, never left behind.
class FaxdProcess {
public:
    FaxdProcess() = default;
    ~FaxdProcess() { Kill(); }
    FaxdProcess(const FaxdProcess&) = delete;
    FaxdProcess& operator=(const FaxdProcess&) = delete;

    // Starts it with `environment` ("NAME=VALUE") added and `arguments`.
    void Start(const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
               const std::string& log) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string& setting : environment) {
                putenv(const_cast<char*>(setting.c_str()));
            }
            const int logFile = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (logFile < 0 || dup2(logFile, STDERR_FILENO) < 0) {
                _exit(126);
            }
            std::vector<char*> argv = {const_cast<char*>(kNorvikFaxd)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(kNorvikFaxd, argv.data());
            _exit(127);
        }
    }

    // Sends SIGTERM; its exit code once it ends within `patience`, nullopt
    // when it did not (it is then killed).
    std::optional<int> Stop(std::chrono::milliseconds patience) {
        if (pid_ <= 0) {
            return std::nullopt;
        }
        kill(pid_, SIGTERM);
        const std::optional<int> exitCode = FinishChild(pid_, patience);
        pid_ = -1;
        return exitCode;
    }

    // Ends it at once, as a crash or the kernel would: no chance to record
    // anything.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A NorvikUI base folder and a HylaFAX server that is not started: what
// needs no server runs as any user.
class FaxJobFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // HylaFAX's daemons work as the fax user, who must reach the spool.
        chmod(dir.path().c_str(), 0711);
        std::filesystem::create_directories(base);
        std::filesystem::create_directories(sendfaxHome);
        WriteFileBytes(dir / "cover.ps", kCover);
        WriteFileBytes(dir / "letter.ps", kDocument);
    }

    // Writes a job as NorvikUI's Send does; its folder.
    std::string SendJob(const std::string& settingsLines, bool withCover = true) {
        WriteFileBytes(dir / "settings.ini", SettingsWith(settingsLines));
        const FaxJobFolderResult job = WriteFaxJobFolder(
            base, {dir / "settings.ini", withCover ? dir / "cover.ps" : "", {dir / "letter.ps"}});
        EXPECT_EQ(job.error, "");
        return job.folder;
    }

    FaxJobService Service() {
        return FaxJobService(
            {base, {"/usr/bin/sendfax", hylafax.host()}, "/usr/bin/faxstat", sendfaxHome, 1});
    }

    std::string DoneJob(const std::string& jobFolder) const {
        return base + "Done/" + std::filesystem::path(jobFolder).filename().string();
    }

    // A sendfax at the edge: a shell script that appends a line to `calls`
    // for each call, then runs `then` (the arguments are "$@").
    std::string EdgeSendfax(const std::string& name, const std::string& then) {
        const std::string program = dir / name;
        WriteFileBytes(program, "#!/bin/sh\necho call >> '" + calls + "'\n" + then + "\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }

    TempDir dir;
    const std::string base = dir / "norvik \"base\" 100% \xC3\xA9/";
    const std::string sendfaxHome = dir / "faxd home";
    const std::string calls = dir / "sendfax-calls";
    PrivateHylafax hylafax{dir / "hylafax spool"};
};

// With a private HylaFAX server, whose daemons need root.
class FaxServiceTest : public FaxJobFoldersTest {
protected:
    void SetUp() override {
        ORVANE_REQUIRE(geteuid() == 0, "a private HylaFAX server needs root");
        FaxJobFoldersTest::SetUp();
    }
};

} // namespace orvane::test
