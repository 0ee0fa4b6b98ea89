// The fax service of NorvikUI: every job that Send leaves in the user's
// outbox goes to a HylaFAX server with sendfax.
//
//   norvik-faxd                    watches the outbox until SIGTERM
//   norvik-faxd --once             submits the jobs waiting now, then ends
//   norvik-faxd --retry-seconds N  how soon to try again while the server
//                                  is unavailable (default 60)
// Settings: NORVIK_HOME (as NorvikUI), NORVIK_FAX_HOST (the HylaFAX server,
// host or host:port; default localhost), NORVIK_SENDFAX and NORVIK_FAXSTAT
// (default /usr/bin/sendfax and /usr/bin/faxstat).
#include "faxservice/fax_job_service.h"
#include "faxservice/service_lock.h"
#include "legacy/base_folder.h"
#include "legacy/job_settings.h"
#include "platform/environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kDefaultHost = "localhost";
constexpr const char* kDefaultSendfax = "/usr/bin/sendfax";
constexpr const char* kDefaultFaxstat = "/usr/bin/faxstat";
constexpr int kDefaultRetrySeconds = 60;
constexpr int kLongestRetrySeconds = 24 * 60 * 60;
constexpr mode_t kPrivateMode = 0700;
constexpr int kUsageError = 2;

struct CommandLine {
    bool once = false;
    int retrySeconds = kDefaultRetrySeconds;
    bool valid = true;
};

CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument == "--once") {
            line.once = true;
        } else if (argument == "--retry-seconds" && at + 1 < argc) {
            char* end = nullptr;
            const long seconds = std::strtol(argv[++at], &end, 10);
            line.valid = line.valid && *end == '\0' && seconds > 0 && seconds <= kLongestRetrySeconds;
            line.retrySeconds = static_cast<int>(seconds);
        } else {
            line.valid = false;
        }
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = ReadCommandLine(argc, argv);
    if (!line.valid) {
        std::fprintf(stderr, "usage: norvik-faxd [--once] [--retry-seconds N]\n");
        return kUsageError;
    }
    // The base folder is made as NorvikUI makes it; the service's own folder
    // in it is sendfax's HOME, so that no ~/.hylarc changes the jobs.
    const std::string base = orvane::GetSettingsFolder() + "/";
    const std::string serviceFolder = orvane::FaxServiceFolder(base);
    mkdir(serviceFolder.c_str(), kPrivateMode);
    // One service per base folder: two would both submit the same job.
    int lock = -1;
    switch (orvane::ClaimFaxServiceLock(base, lock)) {
    case orvane::ServiceClaim::Claimed:
        break;
    case orvane::ServiceClaim::HeldByAnother:
        // Both the user unit and the autostart entry may start a service.
        std::fprintf(stderr, "norvik-faxd: another norvik-faxd already serves %s\n", base.c_str());
        return EXIT_SUCCESS;
    case orvane::ServiceClaim::Failed:
        std::fprintf(stderr, "norvik-faxd: %s cannot be used: %s\n", serviceFolder.c_str(),
                     std::strerror(errno));
        return EXIT_FAILURE;
    }
    orvane::FaxJobService service({base,
                                   {orvane::EnvironmentSetting("NORVIK_SENDFAX", kDefaultSendfax),
                                    orvane::EnvironmentSetting("NORVIK_FAX_HOST", kDefaultHost)},
                                   orvane::EnvironmentSetting("NORVIK_FAXSTAT", kDefaultFaxstat),
                                   serviceFolder,
                                   line.retrySeconds});
    if (line.once) {
        service.SubmitWaitingJobs();
        return EXIT_SUCCESS;
    }
    service.Run(orvane::StopRequestedBySignal());
    return EXIT_SUCCESS;
}
