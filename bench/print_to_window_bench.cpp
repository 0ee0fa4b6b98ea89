// From Print to the fax window: the time from lp returning to the first
// paint of the front-end's window, through a cupsd of the benchmark's own
// with both queues, the backend and the print agent watching the spool,
// against the same front-end started directly on the same document already
// in place, with the command line the agent gives it. Both run in a desktop
// session of the benchmark's own (a virtual display, a private session bus,
// a keyring with lumioui's key), so that lumioui takes its print-job path
// (it converts the job before its send window). Documents: PostScript of 1
// and of 200 pages without page comments, and a PDF of 200 pages, each to
// both queues. "The same document" is the one CUPS delivers (for the Norvik
// queue, PostScript from its filters): each is printed once before the
// agent runs and kept. The page count the agent gives must be the
// document's; direct and printed starts alternate in going first. A job is
// printed once the agent has its Ghostscript ready again, as it has when a
// user prints now and then (it starts one a while after each count). Each
// figure is the median of the rounds' ratios. Goals: at most 1.3 for the
// 200-page jobs, at most 1.6 for the 1-page ones. Needs root (cupsd).
//
// print_to_window_bench [rounds] [--smoke]   (default 5 rounds; --smoke: 1
// round, 3 pages for the long documents, goals not enforced)

#include "bench/bench_support.h"
#include "bench/first_paint.h"
#include "platform/process_runner.h"
#include "tests/settings/keyring_session.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::bench::Clock;
using orvane::bench::PaintWatch;

constexpr int kDefaultRounds = 5;
// The exit status that tells CTest a smoke run was skipped (SKIP_RETURN_CODE).
constexpr int kSkipped = 77;
constexpr int kLongPages = 200;
constexpr int kSmokeLongPages = 3;
constexpr double kLongGoal = 1.3;
constexpr double kShortGoal = 1.6;
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kEndPatience = std::chrono::seconds(10);
constexpr auto kLookAgain = std::chrono::milliseconds(20);
// Any CUPS client call ends within this.
constexpr auto kClientLimit = std::chrono::seconds(60);
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr char kZombieState = 'Z';
constexpr const char* kSessionMark = "ORVANE_PRINT_TO_WINDOW_BENCH_SESSION";
const std::string kInstall = orvane::test::kInstallDir;
const std::string kPrivateCupsd = std::string(orvane::test::kSourceDir) + "/tools/private-cupsd";

struct Document {
    std::string name; // its part of a figure's name
    std::string path; // as the user prints it
    int pages = 0;
};

struct Queue {
    std::string name;    // as CUPS lists it
    std::string program; // the front-end it starts
};

// One document printed to one queue, and the same document in place for
// the direct start.
struct Case {
    Document document;
    Queue queue;
    std::string delivered; // the document as CUPS delivered it, kept
    std::string inPlace;   // where the direct start finds it, made afresh each time
    int pages = 0;         // the count the agent gave

    std::string Name() const { return document.name + " to " + queue.name; }
};

orvane::ProcessOutcome RunBounded(const std::vector<std::string>& argv) {
    orvane::ProcessOptions options{orvane::StreamMode::Null, orvane::StreamMode::Capture,
                                   orvane::StreamMode::Capture};
    options.timeLimit = kClientLimit;
    return orvane::RunProcessAndWait(argv, options);
}

// The fields of /proc/PID/stat after the process's name, from its state on
// ("pid (name) S ..."; the name may hold blanks and parentheses); empty
// when the process is gone.
std::string StatFieldsAfterName(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    constexpr std::size_t kBlankAfterName = 2;
    const std::size_t nameEnd = text.rfind(')');
    return nameEnd == std::string::npos || nameEnd + kBlankAfterName >= text.size()
               ? ""
               : text.substr(nameEnd + kBlankAfterName);
}

char ProcessState(pid_t pid) {
    const std::string fields = StatFieldsAfterName(pid);
    return fields.empty() ? kZombieState : fields.front();
}

// The living processes `parent` started, from any of its threads.
std::vector<pid_t> LivingChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ignored)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            if (ProcessState(child) != kZombieState) {
                children.push_back(child);
            }
        }
    }
    return children;
}

// When a process started, on the boot-time clock; its start time is the
// 22nd field of /proc/PID/stat, in clock ticks since boot.
std::optional<double> StartedSecondsAfterBoot(pid_t pid) {
    constexpr int kStartTimeField = 22;
    constexpr int kStateField = 3;
    std::istringstream fields(StatFieldsAfterName(pid));
    std::string field;
    for (int number = kStateField; number <= kStartTimeField && fields >> field; ++number) {
        if (number == kStartTimeField) {
            return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return std::nullopt;
}

double BootClockSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<std::string> CommandLineOf(pid_t pid) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string each; std::getline(cmdline, each, '\0');) {
        arguments.push_back(each);
    }
    return arguments;
}

// Ends a front-end the agent started and waits until it has ended (the agent
// reaps it), so that the next NorvikUI is a first instance again.
bool EndFrontEnd(pid_t pid) {
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kEndPatience;
    while (ProcessState(pid) != kZombieState) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    return true;
}

// The value after "-pages" on a front-end's command line; -1 without one.
int PagesArgument(const std::vector<std::string>& arguments) {
    const auto pages = std::find(arguments.begin(), arguments.end(), "-pages");
    return pages == arguments.end() || pages + 1 == arguments.end() ? -1 : std::atoi((pages + 1)->c_str());
}

// The complete jobs' documents of the spool folder that are not among
// `known` (a document is named before its info file).
std::vector<std::string> NewDocuments(const std::string& folder, const std::vector<std::string>& known) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const fs::path path = entry.path();
        // The backend's files under their partial names start with a dot.
        if (path.filename().string().starts_with(".")) {
            continue;
        }
        if ((path.extension() == ".ps" || path.extension() == ".pdf") &&
            fs::exists(fs::path(path).replace_extension(".info")) &&
            std::find(known.begin(), known.end(), path.string()) == known.end()) {
            found.push_back(path);
        }
    }
    return found;
}

class PrintPath {
public:
    PrintPath(const std::string& work, const std::string& spoolRoot) : work_(work), spoolRoot_(spoolRoot) {}
    ~PrintPath() {
        StopAgent();
        RunBounded({kPrivateCupsd, "stop", work_ + "/cups"});
    }
    PrintPath(const PrintPath&) = delete;
    PrintPath& operator=(const PrintPath&) = delete;

    // The server with both queues; "" when it runs, otherwise why not.
    std::string StartServer() {
        const orvane::ProcessOutcome started =
            RunBounded({kPrivateCupsd, "start", work_ + "/cups", kInstall + "/backend/orvane",
                        "ORVANE_SPOOL_ROOT=" + spoolRoot_});
        if (started.exitCode != 0) {
            return "private-cupsd: " + started.captured;
        }
        setenv("CUPS_SERVER", (work_ + "/cups/cups.sock").c_str(), 1);
        const orvane::ProcessOutcome queues = RunBounded({kInstall + "/orvane-printers", "add"});
        return queues.exitCode == 0 ? "" : "orvane-printers add: " + queues.captured;
    }

    std::string Print(const Case& job) const {
        const orvane::ProcessOutcome printed =
            RunBounded({"/usr/bin/lp", "-d", job.queue.name, "-t", job.Name(), job.document.path});
        return printed.exitCode == 0 ? "" : "lp: " + printed.captured;
    }

    // The document CUPS delivered for a job printed while no agent runs.
    std::optional<std::string> WaitForDelivery(std::vector<std::string>& known) const {
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            const std::vector<std::string> found = NewDocuments(UserFolder(), known);
            if (found.size() == 1) {
                known.push_back(found[0]);
                return found[0];
            }
            if (Clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(kLookAgain);
        }
    }

    bool StartAgent() {
        setenv("ORVANE_SPOOL_ROOT", spoolRoot_.c_str(), 1);
        const orvane::bench::SilencedStreams quiet;
        agent_ = orvane::test::SpawnChild({kInstall + "/orvane-print-agent"});
        return agent_ > 0;
    }

    // The front-end the agent started since the last one ended (its other
    // children are Ghostscript, kept ready to count pages).
    std::optional<pid_t> FrontEnd(const std::string& program) const {
        std::optional<pid_t> found;
        for (const pid_t child : LivingChildrenOf(agent_)) {
            const std::vector<std::string> arguments = CommandLineOf(child);
            if (!arguments.empty() && fs::path(arguments[0]).filename() == program) {
                if (found) {
                    return std::nullopt;
                }
                found = child;
            }
        }
        return found;
    }

    // Waits until the agent has a Ghostscript ready to count pages (a child
    // blocked reading its input), as it has when a user prints now and
    // then: it starts one a while after each count, which must not land in
    // the next measurement.
    bool WaitUntilCounterReady() const {
        const auto deadline = Clock::now() + kPatience;
        while (!CounterReady()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(kLookAgain);
        }
        return true;
    }

    std::string UserFolder() const { return spoolRoot_ + "/" + std::to_string(getuid()); }

private:
    bool CounterReady() const {
        for (const pid_t child : LivingChildrenOf(agent_)) {
            const std::vector<std::string> arguments = CommandLineOf(child);
            std::ifstream wchan("/proc/" + std::to_string(child) + "/wchan");
            std::string waitingIn;
            wchan >> waitingIn;
            if (!arguments.empty() && fs::path(arguments[0]).filename() == "gs" &&
                waitingIn.find("pipe_read") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void StopAgent() {
        if (agent_ > 0) {
            kill(agent_, SIGTERM);
            orvane::test::FinishChild(agent_, kEndPatience);
        }
    }

    std::string work_;
    std::string spoolRoot_;
    pid_t agent_ = -1;
};

struct Printed {
    double seconds = 0.0;     // from lp's return to the first paint
    double beforeStart = 0.0; // of which until the front-end started (CUPS and the agent)
};

// From lp's return to the first paint of the window of the front-end the
// agent started; nullopt, with `problem` said, when none came or its page
// count was not the document's.
std::optional<Printed> PrintToWindow(const Case& job, PrintPath& path, PaintWatch& watch,
                                     std::string& problem) {
    if (!path.WaitUntilCounterReady()) {
        problem = "the agent had no Ghostscript ready within 60 s";
        return std::nullopt;
    }
    watch.Forget();
    if (problem = path.Print(job); !problem.empty()) {
        return std::nullopt;
    }
    const auto printed = Clock::now();
    const double printedAfterBoot = BootClockSeconds();
    const std::optional<Clock::time_point> painted = watch.WaitForFirstPaint(printed + kPatience);
    const std::optional<pid_t> frontEnd = path.FrontEnd(job.queue.program);
    const std::vector<std::string> arguments =
        frontEnd ? CommandLineOf(*frontEnd) : std::vector<std::string>{};
    const std::optional<double> frontEndStarted =
        frontEnd ? StartedSecondsAfterBoot(*frontEnd) : std::nullopt;
    if (frontEnd && !EndFrontEnd(*frontEnd)) {
        problem = job.queue.program + " did not end on SIGTERM";
        return std::nullopt;
    }
    if (!painted || !frontEnd) {
        problem = "no window within 60 s of lp";
        return std::nullopt;
    }
    if (PagesArgument(arguments) != job.document.pages) {
        problem = "the agent gave -pages " + std::to_string(PagesArgument(arguments)) + ", not " +
                  std::to_string(job.document.pages);
        return std::nullopt;
    }
    return Printed{std::max(0.0, std::chrono::duration<double>(*painted - printed).count()),
                   std::max(0.0, frontEndStarted.value_or(printedAfterBoot) - printedAfterBoot)};
}

// The front-end started directly on the delivered document in place, with
// the agent's command line; from its start to its first paint.
std::optional<double> DirectStart(const Case& job, PaintWatch& watch, std::string& problem) {
    fs::copy_file(job.delivered, job.inPlace, fs::copy_options::overwrite_existing);
    std::vector<std::string> argv = {kInstall + "/" + job.queue.program, "-fromspooler", "-pages",
                                     std::to_string(job.pages), job.inPlace};
    if (job.queue.program == "norvikui") {
        argv.push_back(job.Name());
    }
    watch.Forget();
    const auto start = Clock::now();
    pid_t child = -1;
    {
        const orvane::bench::SilencedStreams quiet;
        child = orvane::test::SpawnChild(argv);
    }
    const std::optional<Clock::time_point> painted =
        child > 0 ? watch.WaitForFirstPaint(start + kPatience) : std::nullopt;
    if (child > 0) {
        kill(child, SIGTERM);
        orvane::test::FinishChild(child, kEndPatience);
    }
    if (!painted) {
        problem = job.queue.program + " started directly painted nothing within 60 s";
        return std::nullopt;
    }
    return std::chrono::duration<double>(*painted - start).count();
}

std::vector<Document> MakeDocuments(const std::string& folder, int longPages, std::string& problem) {
    fs::create_directories(folder);
    const std::vector<Document> documents = {
        {"1-page PostScript", folder + "/one page \"q\" 100% \xc3\xa9.ps", 1},
        {std::to_string(longPages) + "-page PostScript", folder + "/long.ps", longPages},
        {std::to_string(longPages) + "-page PDF", folder + "/long.pdf", longPages},
    };
    std::ofstream(documents[0].path) << orvane::bench::PostScriptDocument(1);
    std::ofstream(documents[1].path) << orvane::bench::PostScriptDocument(longPages);
    const orvane::ProcessOutcome pdf =
        RunBounded({GHOSTSCRIPT_PROGRAM, "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                    "-sOutputFile=" + documents[2].path, documents[1].path});
    if (pdf.exitCode != 0) {
        problem = "gs could not make the PDF: " + pdf.captured;
    }
    return documents;
}

int Measure(const orvane::bench::BenchArguments& arguments) {
    if (geteuid() != 0) {
        std::fputs("print_to_window_bench: needs root, for a cupsd of its own\n", stderr);
        // A missing condition fails in CI; on a desktop the smoke run is skipped.
        return arguments.smoke && !orvane::test::InContinuousIntegration() ? kSkipped : 1;
    }
    const int rounds = arguments.smoke ? 1 : static_cast<int>(arguments.PositiveOr(0, kDefaultRounds));
    const int longPages = arguments.smoke ? kSmokeLongPages : kLongPages;
    orvane::test::TempDir work;
    // cupsd's filters run as lp: they read the documents below.
    fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    orvane::bench::DesktopSession desktop(work / "config", orvane::test::kNorvikHome);
    if (!desktop.problem().empty()) {
        std::fprintf(stderr, "print_to_window_bench: %s\n", desktop.problem().c_str());
        return 1;
    }
    PaintWatch& watch = desktop.watch();
    std::string problem;
    const std::vector<Document> documents = MakeDocuments(work / "documents", longPages, problem);
    PrintPath path(work.path(), work / "spool");
    if (problem.empty()) {
        problem = path.StartServer();
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "print_to_window_bench: %s\n", problem.c_str());
        return 1;
    }
    fs::create_directories(work / "in place");
    std::vector<Case> cases;
    std::vector<std::string> known;
    for (const Document& document : documents) {
        for (const Queue& queue : {Queue{"Orvane", "lumioui"}, Queue{"Norvik", "norvikui"}}) {
            Case job{document, queue, "", "", document.pages};
            problem = path.Print(job);
            const std::optional<std::string> delivered =
                problem.empty() ? path.WaitForDelivery(known) : std::nullopt;
            if (!delivered) {
                std::fprintf(stderr, "print_to_window_bench: %s was not delivered within 60 s %s\n",
                             job.Name().c_str(), problem.c_str());
                return 1;
            }
            job.delivered = work / "delivered" / fs::path(*delivered).filename();
            fs::create_directories(work / "delivered");
            fs::rename(*delivered, job.delivered);
            fs::remove(fs::path(*delivered).replace_extension(".info"));
            job.inPlace = work / "in place" / fs::path(*delivered).filename();
            cases.push_back(job);
        }
    }
    if (!path.StartAgent()) {
        std::fputs("print_to_window_bench: the print agent did not start\n", stderr);
        return 1;
    }
    std::map<std::string, std::vector<double>> printedTimes;
    std::map<std::string, std::vector<double>> beforeStartTimes;
    std::map<std::string, std::vector<double>> directTimes;
    for (int round = 0; round < rounds; ++round) {
        for (const Case& job : cases) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool direct = (turn + round) % 2 == 0;
                std::optional<double> seconds;
                if (direct) {
                    seconds = DirectStart(job, watch, problem);
                } else if (const std::optional<Printed> printed = PrintToWindow(job, path, watch, problem)) {
                    seconds = printed->seconds;
                    beforeStartTimes[job.Name()].push_back(printed->beforeStart);
                }
                if (!seconds) {
                    std::fprintf(stderr, "print_to_window_bench: round %d, %s: %s\n", round + 1,
                                 job.Name().c_str(), problem.c_str());
                    return 1;
                }
                (direct ? directTimes : printedTimes)[job.Name()].push_back(*seconds);
            }
        }
    }
    using orvane::bench::Median;
    std::printf("from lp's return to the front-end's first paint (of which until the front-end started: CUPS "
                "and the agent), against the front-end started directly on the same document, %d rounds "
                "(medians):\n",
                rounds);
    orvane::bench::GoalTally goals(!arguments.smoke);
    for (const Case& job : cases) {
        const std::string name = job.Name();
        std::printf("  %s (%s): printed %.0f ms (%.0f ms), direct %.0f ms\n", name.c_str(),
                    job.queue.program.c_str(), Median(printedTimes[name]) * kMillisecondsPerSecond,
                    Median(beforeStartTimes[name]) * kMillisecondsPerSecond,
                    Median(directTimes[name]) * kMillisecondsPerSecond);
    }
    for (const Case& job : cases) {
        const std::string name = job.Name();
        goals.Ratio("print to window: " + name + " / direct start (median of the rounds' ratios)",
                    Median(orvane::bench::RoundRatios(printedTimes[name], directTimes[name])),
                    orvane::bench::Goal::AtMost, job.document.pages == 1 ? kShortGoal : kLongGoal);
    }
    return goals.ExitStatus();
}

} // namespace

int main(int argc, char** argv) {
    if (!orvane::bench::InPrivateSession(kSessionMark)) {
        orvane::bench::RestartInPrivateSession(
            kSessionMark, orvane::bench::BenchProgram("print_to_window_bench"), argc, argv);
        return 1;
    }
    try {
        return Measure(orvane::bench::ReadBenchArguments(argc, argv));
    } catch (const std::exception& error) {
        // Caught, so that the servers and the agent are stopped on the way out.
        std::fprintf(stderr, "print_to_window_bench: %s\n", error.what());
        return 1;
    }
}
