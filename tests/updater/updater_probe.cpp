// updater_probe: runs one CAutoUpdater operation in a process of its own, for
// the tests of what only a whole process shows (the exit after the
// installer's start, the program's own signature and version record, a
// machine without network). `updater_probe check|install REPORT`: the exit
// status is the operation's result (0 when the process ended after starting
// the installer); REPORT receives one line per event.

#include "platform/message_service.h"
#include "updater/auto_updater.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kExitBadArguments = 100;

std::string reportFile;
std::uint64_t lastReceived = 0;
std::int64_t lastTotal = 0;
int progressCalls = 0;

void Report(const std::string& line) {
    if (FILE* out = std::fopen(reportFile.c_str(), "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

class ReportingMessageService : public orvane::MessageService {
public:
    orvane::MessageAnswer Show(const orvane::MessageRequest& request) override {
        const bool okOnly = request.buttons == orvane::MessageButtons::Ok;
        Report("message " + request.caption + " | " + request.text + (okOnly ? " | ok" : " | other buttons"));
        return orvane::MessageAnswer::Ok;
    }
};

void ReportProgressAtExit() {
    Report("progress " + std::to_string(lastReceived) + " of " + std::to_string(lastTotal) + " in " +
           std::to_string(progressCalls) + " calls");
    Report("exit handlers ran");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: updater_probe check|install REPORT\n", stderr);
        return kExitBadArguments;
    }
    const std::string operation = argv[1];
    reportFile = argv[2];
    ReportingMessageService messages;
    orvane::InstallMessageService(&messages);
    std::atexit(ReportProgressAtExit);

    orvane::CAutoUpdater updater;
    updater.SetProgressListener([](std::uint64_t received, std::int64_t total) {
        lastReceived = received;
        lastTotal = total;
        ++progressCalls;
    });
    // The wait is told, not sat through: the test learns how long it was.
    updater.SetExitWait([](int milliseconds) { Report("exit wait " + std::to_string(milliseconds)); });
    if (operation == "check") {
        return updater.CheckForUpdate();
    }
    if (operation == "install") {
        return updater.DownloadAndInstall();
    }
    return kExitBadArguments;
}
