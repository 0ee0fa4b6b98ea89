// The print agent of a user's graphical session: started by the session's
// autostart, it starts LumioUI or NorvikUI for every job the user prints to
// the Orvane or Norvik printer.
//
//   orvane-print-agent          watches the user's spool folder until SIGTERM
//   orvane-print-agent --once   starts the jobs waiting now, then ends
#include "platform/install_folder.h"
#include "printing/backend_request.h"
#include "printing/session_agent.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> stopRequested{false};

void RequestStop(int) {
    stopRequested = true;
}

std::string Setting(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

} // namespace

int main(int argc, char** argv) {
    const std::string root = Setting("ORVANE_SPOOL_ROOT", orvane::kDefaultSpoolRoot);
    const std::string installFolder = orvane::GetInstallFolder();
    orvane::SessionAgent agent({root + "/" + std::to_string(getuid()),
                                Setting("ORVANE_LUMIOUI_PROGRAM", installFolder + "lumioui"),
                                Setting("ORVANE_NORVIKUI_PROGRAM", installFolder + "norvikui")});
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0) {
        agent.StartWaitingJobs();
        return EXIT_SUCCESS;
    }
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    agent.Run(stopRequested);
    return EXIT_SUCCESS;
}
