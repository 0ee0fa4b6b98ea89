// The print agent of a user's graphical session: started by the session's
// autostart, it starts LumioUI or NorvikUI for every job the user prints to
// the Orvane or Norvik printer, and tells the user (a desktop notification)
// of every job that cannot be opened.
//
//   orvane-print-agent          watches the user's spool folder until SIGTERM
//   orvane-print-agent --once   starts the jobs waiting now and tells the
//                               user of those not delivered, then ends
//
// Settings: ORVANE_SPOOL_ROOT (the spool root), ORVANE_LUMIOUI_PROGRAM and
// ORVANE_NORVIKUI_PROGRAM (the front-ends; default beside the agent),
// ORVANE_GHOSTSCRIPT_IDLE_SECONDS (how long a Ghostscript kept ready to
// count pages waits for a document before it is ended; default 60).
// Each front-end it starts is named a ready descriptor in ORVANE_READY_FD,
// which it closes once its window has the job (see SessionAgent).
#include "platform/environment.h"
#include "platform/install_folder.h"
#include "printing/backend_request.h"
#include "printing/session_agent.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

int main(int argc, char** argv) {
    const std::string root = orvane::EnvironmentSetting("ORVANE_SPOOL_ROOT", orvane::kDefaultSpoolRoot);
    const std::string installFolder = orvane::GetInstallFolder();
    orvane::AgentSettings settings{
        root + "/" + std::to_string(getuid()),
        orvane::EnvironmentSetting("ORVANE_LUMIOUI_PROGRAM", installFolder + "lumioui"),
        orvane::EnvironmentSetting("ORVANE_NORVIKUI_PROGRAM", installFolder + "norvikui")};
    settings.ghostscriptIdleLimit =
        orvane::SecondsSetting("ORVANE_GHOSTSCRIPT_IDLE_SECONDS", orvane::PageCounter::kIdleLimit);
    orvane::SessionAgent agent(std::move(settings));
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0) {
        agent.StartWaitingJobs();
        return EXIT_SUCCESS;
    }
    // The descriptor exists once the signals are caught.
    const std::atomic<bool>& stop = orvane::StopRequestedBySignal();
    agent.Run(stop, orvane::StopSignalDescriptor());
    return EXIT_SUCCESS;
}
