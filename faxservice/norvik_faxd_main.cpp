// The fax service of NorvikUI: every job that Send leaves in the user's
// outbox goes to a HylaFAX server with sendfax.
//
//   norvik-faxd                    watches the outbox until SIGTERM
//   norvik-faxd --once             submits the jobs waiting now, then ends
//   norvik-faxd --retry-seconds N  the first pause before a job that could
//                                  not be handed over is tried again
//                                  (default 60); each further pause doubles,
//                                  up to 15 minutes
//   norvik-faxd --follow-seconds N how often to look up the queued faxes in
//                                  HylaFAX's queues until they end (default 30)
//   norvik-faxd --wait-notice-seconds N
//                                  how long a job may wait before the user
//                                  is told (default 300)
// How each fax ended, and a long wait, are shown as desktop notifications,
// at most one for each look at the outbox and HylaFAX's queues.
//   norvik-faxd --store-password   reads the HylaFAX password of the
//                                  configured user and server from one line
//                                  of input (not echoed on a terminal) and
//                                  keeps it in the Secret Service
// Settings: NORVIK_HOME (as NorvikUI), NORVIK_FAX_HOST (the HylaFAX server,
// host or host:port; default localhost), NORVIK_FAX_USER (the HylaFAX user
// name; default the login name), NORVIK_SENDFAX and NORVIK_FAXSTAT
// (default /usr/bin/sendfax and /usr/bin/faxstat).
#include "faxservice/fax_job_service.h"
#include "faxservice/hylafax_login.h"
#include "faxservice/service_lock.h"
#include "legacy/base_folder.h"
#include "legacy/job_settings.h"
#include "platform/command_options.h"
#include "platform/desktop_notification.h"
#include "platform/environment.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* kDefaultHost = "localhost";
constexpr const char* kDefaultSendfax = "/usr/bin/sendfax";
constexpr const char* kDefaultFaxstat = "/usr/bin/faxstat";
constexpr int kDefaultRetrySeconds = 60;
constexpr int kDefaultFollowSeconds = 30;
constexpr int kDefaultWaitNoticeSeconds = 5 * 60;
constexpr int kLongestSeconds = 24 * 60 * 60;
constexpr mode_t kPrivateMode = 0700;

constexpr const char* kOnceOption = "--once";
constexpr const char* kStorePasswordOption = "--store-password";

constexpr const char* kUsage =
    "usage: norvik-faxd [--once] [--retry-seconds N] [--follow-seconds N] [--wait-notice-seconds N]\n"
    "       norvik-faxd --store-password\n"
    "       norvik-faxd --help | --version\n"
    "\n"
    "Hands every fax job NorvikUI leaves in the outbox to a HylaFAX server and\n"
    "follows it until HylaFAX is finished with it; runs until SIGTERM.\n"
    "\n"
    "  --once                   submit the jobs waiting now, look once at the queued\n"
    "                           faxes, then end\n"
    "  --retry-seconds N        first pause before a job is tried again (default 60;\n"
    "                           each further pause doubles, up to 15 minutes)\n"
    "  --follow-seconds N       how often to look up the queued faxes (default 30)\n"
    "  --wait-notice-seconds N  how long a job may wait before the user is told\n"
    "                           (default 300)\n"
    "  --store-password         read the HylaFAX password from one line of input and\n"
    "                           keep it in the Secret Service\n"
    "  --help                   print this text\n"
    "  --version                print the version\n"
    "\n"
    "N is a whole number of seconds from 1 to 86400.\n";

struct CommandLine {
    bool once = false;
    bool storePassword = false;
    int retrySeconds = kDefaultRetrySeconds;
    int followSeconds = kDefaultFollowSeconds;
    int waitNoticeSeconds = kDefaultWaitNoticeSeconds;
};

// A count of seconds from 1 to a day; false for anything else.
bool ReadSeconds(const std::string& text, int& seconds) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    seconds = static_cast<int>(value);
    return !text.empty() && *end == '\0' && value > 0 && value <= kLongestSeconds;
}

const std::pair<const char*, int CommandLine::*> kSecondOptions[] = {
    {"--retry-seconds", &CommandLine::retrySeconds},
    {"--follow-seconds", &CommandLine::followSeconds},
    {"--wait-notice-seconds", &CommandLine::waitNoticeSeconds}};

orvane::CommandLineGrammar Grammar() {
    orvane::CommandLineGrammar grammar{{{kOnceOption, false}, {kStorePasswordOption, false}}, {}, false};
    for (const auto& [name, field] : kSecondOptions) {
        grammar.options.push_back({name, true});
    }
    return grammar;
}

// The settings of the command line; `options.error` says why when one of
// its values is not a count of seconds.
CommandLine ReadCommandLine(orvane::CommandOptions& options) {
    CommandLine line;
    line.once = options.Has(kOnceOption);
    line.storePassword = options.Has(kStorePasswordOption);
    for (const auto& [name, field] : kSecondOptions) {
        for (const auto& value : options.Values(name)) {
            if (!ReadSeconds(value, line.*field) && options.error.empty()) {
                options.error =
                    std::string(name) + " takes a number of seconds from 1 to 86400, not " + value;
            }
        }
    }
    return line;
}

// The terminal's echo is off while the guard lives, when input is a terminal.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd), terminal_(tcgetattr(fd, &saved_) == 0) {
        if (terminal_) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(fd_, TCSAFLUSH, &quiet);
        }
    }
    ~EchoOff() {
        if (terminal_) {
            tcsetattr(fd_, TCSAFLUSH, &saved_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool terminal() const { return terminal_; }

private:
    int fd_;
    termios saved_{};
    bool terminal_;
};

// One line of standard input without its line end (or the input up to its
// end); the bytes are read one by one, so nothing after the line is taken.
std::string ReadOneLine() {
    std::string line;
    char byte = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == '\n') {
            break;
        }
        line += byte;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

int StorePassword(const orvane::HylafaxLogin& login) {
    std::string password;
    {
        const EchoOff quiet(STDIN_FILENO);
        if (quiet.terminal()) {
            std::fprintf(stderr, "HylaFAX password of user %s on %s: ", login.user.c_str(),
                         login.host.c_str());
        }
        password = ReadOneLine();
        if (quiet.terminal()) {
            std::fprintf(stderr, "\n");
        }
    }
    if (password.empty()) {
        std::fprintf(stderr, "norvik-faxd: no password given; nothing was stored\n");
        return EXIT_FAILURE;
    }
    if (!orvane::StoreHylafaxPassword(login, password)) {
        std::fprintf(
            stderr, "norvik-faxd: the password cannot be stored: no Secret Service (keyring) of this session "
                    "answered\n");
        return EXIT_FAILURE;
    }
    std::printf("norvik-faxd: the password of HylaFAX user %s on %s is stored in the Secret Service under "
                "the attributes %s\n",
                login.user.c_str(), login.host.c_str(), orvane::HylafaxPasswordAttributes(login).c_str());
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    orvane::CommandOptions options = orvane::ReadCommandOptions(orvane::ArgumentsOf(argc, argv), Grammar());
    const CommandLine line = ReadCommandLine(options);
    if (const auto answered = orvane::AnswerStandardOptions(options, {"norvik-faxd", kUsage})) {
        return *answered;
    }
    const std::string host = orvane::EnvironmentSetting("NORVIK_FAX_HOST", kDefaultHost);
    const std::string faxUser = orvane::EnvironmentSetting("NORVIK_FAX_USER", orvane::LoginNameOfThisUser());
    if (line.storePassword) {
        return StorePassword({host, faxUser});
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
    // Declared before the service, so that it outlives every notification
    // the service posts and shows them before the program ends.
    orvane::DesktopNotifier notifier("norvik-faxd");
    orvane::FaxServiceSettings settings;
    settings.baseFolder = base;
    settings.sendfax = {orvane::EnvironmentSetting("NORVIK_SENDFAX", kDefaultSendfax), host};
    settings.faxstatProgram = orvane::EnvironmentSetting("NORVIK_FAXSTAT", kDefaultFaxstat);
    settings.sendfaxHome = serviceFolder;
    settings.retrySeconds = line.retrySeconds;
    settings.followSeconds = line.followSeconds;
    settings.waitNoticeSeconds = line.waitNoticeSeconds;
    settings.faxUser = faxUser;
    settings.notify = [&notifier](const std::string& summary, const std::string& body) {
        notifier.Post(summary, body);
    };
    orvane::FaxJobService service(std::move(settings));
    service.WarnOfClearPassword();
    if (line.once) {
        service.SubmitWaitingJobs();
        service.FollowQueuedFaxes();
        return EXIT_SUCCESS;
    }
    const std::atomic<bool>& stop = orvane::StopRequestedBySignal();
    service.Run(stop, orvane::StopSignalDescriptor());
    return EXIT_SUCCESS;
}
