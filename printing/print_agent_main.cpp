// The print agent of a user's graphical session: started by the session's
// autostart or its user unit (orvane-print-agent.service), it starts
// LumioUI or NorvikUI for every job the user prints to the Orvane or Norvik
// printer, and tells the user (a desktop notification) of every job that
// cannot be opened.
//
//   orvane-print-agent          watches the user's spool folder until it is
//                               stopped (SIGTERM, SIGINT, SIGHUP, SIGQUIT) or
//                               its session ends (the session bus or the
//                               display goes away); ends with 0
//   orvane-print-agent --once   starts the jobs waiting now and tells the
//                               user of those not delivered, then ends (a
//                               job CUPS has not finished yet waits for the
//                               next start)
//
// One agent runs per user: a second one (another graphical session of the
// user, or the autostart entry beside the user unit) says so on its
// standard error and ends at once with kAnotherAgentRuns (4), leaving every
// job to the first.
//
// Settings: ORVANE_SPOOL_ROOT (the spool root), ORVANE_LUMIOUI_PROGRAM and
// ORVANE_NORVIKUI_PROGRAM (the front-ends; default beside the agent),
// ORVANE_GHOSTSCRIPT_IDLE_SECONDS (how long a Ghostscript kept ready to
// count pages waits for a document before it is ended; default 60),
// CUPS_SERVER (the CUPS server asked whether a job was completed, as for
// every CUPS client).
// Each front-end it starts is named a ready descriptor in ORVANE_READY_FD,
// which it closes once its window has the job (see SessionAgent).
#include "platform/command_options.h"
#include "platform/environment.h"
#include "platform/install_folder.h"
#include "printing/backend_request.h"
#include "printing/session_agent.h"
#include "printing/wake_sources.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kAgentEnded = EXIT_SUCCESS;
constexpr const char* kOnceOption = "--once";
constexpr const char* kUsage =
    "usage: orvane-print-agent [--once]\n"
    "       orvane-print-agent --help | --version\n"
    "\n"
    "Opens LumioUI or NorvikUI for every document printed to the Orvane or Norvik\n"
    "printer; runs until the session ends or SIGTERM. One runs per user: a second\n"
    "one says so and ends with 4.\n"
    "\n"
    "  --once      open the jobs waiting now, then end\n"
    "  --help      print this text and end\n"
    "  --version   print the version and end\n";

// A hang-up (the terminal or the session that started the agent went) and
// a quit end the agent as SIGTERM does: its counts and its Ghostscript
// kept ready end with it, and unsettled jobs are given back. Their default
// actions would end it on the spot and leave the Ghostscript behind.
void StopOnHangUpAndQuitToo() {
    struct sigaction stopping {};
    sigaction(SIGTERM, nullptr, &stopping);
    sigaction(SIGHUP, &stopping, nullptr);
    sigaction(SIGQUIT, &stopping, nullptr);
}

int SayAnotherAgentRuns() {
    std::fprintf(stderr,
                 "orvane-print-agent: another print agent of this user runs already; it opens the jobs, "
                 "this one ends\n");
    return orvane::kAnotherAgentRuns;
}

} // namespace

int main(int argc, char** argv) {
    const orvane::CommandOptions options =
        orvane::ReadCommandOptions(orvane::ArgumentsOf(argc, argv), {{{kOnceOption, false}}, {}, false});
    if (const auto answered = orvane::AnswerStandardOptions(options, {"orvane-print-agent", kUsage})) {
        return *answered;
    }
    const bool once = options.Has(kOnceOption);
    // Caught before the agent starts its first Ghostscript. --once does not
    // run long enough to look at a stop.
    const std::atomic<bool>* stop = nullptr;
    if (!once) {
        stop = &orvane::StopRequestedBySignal();
        StopOnHangUpAndQuitToo();
    }
    const std::string root = orvane::EnvironmentSetting("ORVANE_SPOOL_ROOT", orvane::kDefaultSpoolRoot);
    const std::string installFolder = orvane::GetInstallFolder();
    orvane::AgentSettings settings{
        root + "/" + std::to_string(getuid()),
        orvane::EnvironmentSetting("ORVANE_LUMIOUI_PROGRAM", installFolder + "lumioui"),
        orvane::EnvironmentSetting("ORVANE_NORVIKUI_PROGRAM", installFolder + "norvikui")};
    settings.ghostscriptIdleLimit =
        orvane::SecondsSetting("ORVANE_GHOSTSCRIPT_IDLE_SECONDS", orvane::PageCounter::kIdleLimit);
    // Connected before the agent starts its Ghostscript: a session that ends
    // from then on ends the agent.
    std::optional<orvane::SessionConnections> session;
    if (!once) {
        session.emplace();
    }
    orvane::SessionAgent agent(std::move(settings));
    if (once) {
        if (agent.TakeFolderLock() == orvane::FolderLock::HeldByAnother) {
            return SayAnotherAgentRuns();
        }
        agent.StartWaitingJobs();
        return kAgentEnded;
    }
    switch (agent.Run(*stop, orvane::StopSignalDescriptor(), session->hangUpDescriptors())) {
    case orvane::SessionAgent::RunEnd::AnotherAgentRuns:
        return SayAnotherAgentRuns();
    case orvane::SessionAgent::RunEnd::SessionEnded:
        std::fprintf(stderr,
                     "orvane-print-agent: the session has ended; the jobs still waiting open in the next\n");
        return kAgentEnded;
    case orvane::SessionAgent::RunEnd::Stopped:
        break;
    }
    return kAgentEnded;
}
