#include "faxservice/fax_job_service.h"

#include "faxservice/sendfax_reply.h"
#include "legacy/fax_job_folder.h"
#include "legacy/ini.h"
#include "platform/file_descriptor.h"
#include "platform/folder_watch.h"
#include "platform/process_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kSubmissionsFileName = "submissions.tsv";
constexpr const char* kOutcomeFileName = "outcome.txt";
constexpr const char* kQueued = "queued";
constexpr const char* kRefused = "refused";
constexpr const char* kUnknownId = "?";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr int kRescanMilliseconds = 1000;
constexpr int kMillisecondsPerSecond = 1000;
constexpr int kMostDoneCopies = 100;

struct Destination {
    std::size_t number = 0; // its place in the job's list, from 1
    std::string faxNumber;
};

// One settled destination as submissions.tsv keeps it.
struct Settlement {
    std::string state; // kQueued or kRefused
    std::string faxNumber;
    std::string detail; // "<job>\t<group>" or the reason
};

std::string Reason() {
    return std::strerror(errno);
}

// Tabs and line breaks would break the record's fields and lines.
std::string OneField(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

std::map<std::size_t, Settlement> ReadSettlements(const std::string& file) {
    std::map<std::size_t, Settlement> settled;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string number, state, faxNumber, detail;
        if (std::getline(fields, number, '\t') && std::getline(fields, state, '\t') &&
            std::getline(fields, faxNumber, '\t')) {
            std::getline(fields, detail);
            const std::size_t place = std::strtoul(number.c_str(), nullptr, 10);
            if (place > 0 && (state == kQueued || state == kRefused)) {
                settled[place] = {state, faxNumber, detail};
            }
        }
    }
    return settled;
}

// Appends one line and puts it on the disk before anything else happens, so
// a destination once queued is never queued again. False when it cannot.
bool AppendDurably(const std::string& file, const std::string& line) {
    FileDescriptor out(
        open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    return out.valid() && WriteAll(out.get(), line) && fsync(out.get()) == 0 && out.Close();
}

bool MakeOwnFolder(const std::string& path) {
    if (mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// Settles destinations of one job and remembers them.
class JobRecord {
public:
    JobRecord(std::string folder, std::vector<Destination> destinations)
        : file_(std::move(folder) + "/" + kSubmissionsFileName), destinations_(std::move(destinations)),
          settled_(ReadSettlements(file_)) {}

    bool IsSettled(const Destination& destination) const { return settled_.count(destination.number) != 0; }

    std::vector<Destination> Unsettled() const {
        std::vector<Destination> open;
        for (const Destination& destination : destinations_) {
            if (!IsSettled(destination)) {
                open.push_back(destination);
            }
        }
        return open;
    }

    void Queued(const Destination& destination, const QueuedFax& fax) {
        Settle(destination, kQueued, fax.jobId + "\t" + fax.groupId);
    }

    void Refused(const Destination& destination, const std::string& reason) {
        Settle(destination, kRefused, OneField(reason));
    }

    // "1. 0301: queued as HylaFAX job 12 (group 12)", one line each.
    std::string Summary() const {
        std::string text;
        std::size_t queued = 0;
        for (const auto& [place, settlement] : settled_) {
            text += std::to_string(place) + ". " + settlement.faxNumber + ": ";
            if (settlement.state == kQueued) {
                ++queued;
                const std::size_t tab = settlement.detail.find('\t');
                text += "queued as HylaFAX job " + settlement.detail.substr(0, tab) + " (group " +
                        (tab == std::string::npos ? kUnknownId : settlement.detail.substr(tab + 1)) + ")\n";
            } else {
                text += "refused: " + settlement.detail + "\n";
            }
        }
        if (settled_.empty()) {
            return "No fax number to send to.\n";
        }
        return std::to_string(queued) + " of " + std::to_string(settled_.size()) + " fax numbers queued\n" +
               text;
    }

private:
    void Settle(const Destination& destination, const char* state, const std::string& detail) {
        const std::string faxNumber = OneField(destination.faxNumber);
        if (!AppendDurably(file_, std::to_string(destination.number) + "\t" + state + "\t" + faxNumber +
                                      "\t" + detail + "\n")) {
            std::fprintf(stderr, "norvik-faxd: %s cannot be written: %s\n", file_.c_str(), Reason().c_str());
        }
        settled_[destination.number] = {state, faxNumber, detail};
    }

    std::string file_;
    std::vector<Destination> destinations_;
    std::map<std::size_t, Settlement> settled_;
};

std::vector<Destination> DestinationsOf(const JobSettings& settings) {
    std::vector<Destination> destinations;
    for (const std::string& faxNumber : SplitFaxNumbers(settings.faxNumbers)) {
        destinations.push_back({destinations.size() + 1, faxNumber});
    }
    return destinations;
}

std::vector<std::string> FaxNumbersOf(const std::vector<Destination>& destinations) {
    std::vector<std::string> numbers;
    for (const Destination& destination : destinations) {
        numbers.push_back(destination.faxNumber);
    }
    return numbers;
}

// Why the job as a whole cannot be sent; empty when it can.
std::string JobRefusal(const FaxJob& job, const SendfaxSchedule& schedule) {
    if (job.coverPage.empty() && job.documents.empty()) {
        return "nothing to send: no cover page and no document";
    }
    return schedule.refusal;
}

std::vector<std::string> DocumentsOf(const FaxJob& job) {
    std::vector<std::string> documents;
    if (!job.coverPage.empty()) {
        documents.push_back(job.coverPage);
    }
    documents.insert(documents.end(), job.documents.begin(), job.documents.end());
    return documents;
}

// The place in `remaining` of the destination sendfax refused.
std::size_t RefusedPlace(const std::vector<Destination>& remaining, const std::string& output) {
    if (const auto named = NullDestination(output)) {
        for (std::size_t place = 0; place < remaining.size(); ++place) {
            if (remaining[place].faxNumber == *named) {
                return place;
            }
        }
    }
    return 0;
}

void WriteOutcome(const std::string& folder, const std::string& text) {
    std::ofstream out(folder + "/" + kOutcomeFileName, std::ios::trunc);
    out << text;
}

} // namespace

FaxJobService::FaxJobService(FaxServiceSettings settings) : settings_(std::move(settings)) {}

std::string FaxJobService::OutboxFolder() const {
    return settings_.baseFolder + kOutboxFolderName;
}

std::string FaxJobService::DoneFolder() const {
    return settings_.baseFolder + kDoneFolderName;
}

int FaxJobService::SubmitWaitingJobs() {
    int finished = 0;
    for (const std::string& job : ListOutboxJobs(OutboxFolder())) {
        if (Submit(job) == Progress::ServerUnavailable) {
            // The other jobs go to the same server: they wait too.
            break;
        }
        ++finished;
    }
    return finished;
}

FaxJobService::Progress FaxJobService::Submit(const std::string& jobName) {
    const std::string folder = OutboxFolder() + "/" + jobName;
    const auto job = ReadFaxJobFolder(folder);
    std::string outcome = "HylaFAX server: " + settings_.sendfax.host + "\n";
    if (!job) {
        outcome += "Not a fax job: it has no settings file.\n";
    } else {
        JobSettings settings;
        CIni ini;
        ReadJobSettingsFile(ini, job->settingsFile, settings);
        const SendfaxSchedule schedule = ScheduleOf(settings, std::time(nullptr));
        JobRecord record(folder, DestinationsOf(settings));
        const std::string refusal = JobRefusal(*job, schedule);
        std::vector<Destination> dialable;
        for (const Destination& destination : record.Unsettled()) {
            const auto why = refusal.empty() ? WhyNotDialable(destination.faxNumber) : refusal;
            if (why) {
                record.Refused(destination, *why);
            } else {
                dialable.push_back(destination);
            }
        }
        // One call for a single fax to every number, one per number when sent
        // individually.
        std::vector<std::vector<Destination>> calls;
        if (settings.sendIndividually == 1) {
            for (const Destination& destination : dialable) {
                calls.push_back({destination});
            }
        } else if (!dialable.empty()) {
            calls.push_back(dialable);
        }
        const std::string regarding = RegardingText(settings.subject);
        const std::vector<std::string> documents = DocumentsOf(*job);
        for (std::vector<Destination> remaining : calls) {
            while (!remaining.empty()) {
                const std::string tag = jobName + "-" + std::to_string(remaining.front().number);
                ProcessOptions options{StreamMode::Null,
                                       StreamMode::Capture,
                                       StreamMode::Capture,
                                       {"HOME=" + settings_.sendfaxHome}};
                const ProcessOutcome sent =
                    RunProcessAndWait(SendfaxArguments(settings_.sendfax, schedule, regarding, tag,
                                                       FaxNumbersOf(remaining), documents),
                                      options);
                const std::vector<QueuedFax> queued = QueuedFaxes(sent.captured);
                const std::size_t reported = std::min(queued.size(), remaining.size());
                for (std::size_t place = 0; place < reported; ++place) {
                    record.Queued(remaining[place], queued[place]);
                }
                remaining.erase(remaining.begin(), remaining.begin() + static_cast<std::ptrdiff_t>(reported));
                if (sent.started && sent.exitCode == 0) {
                    // Queued without a job id said: queued all the same.
                    for (const Destination& destination : remaining) {
                        record.Queued(destination, {kUnknownId, kUnknownId});
                    }
                    break;
                }
                if (!sent.started || sent.exitCode < 0 || ServerUnavailable(sent.captured)) {
                    std::fprintf(stderr, "norvik-faxd: %s waits: %s\n", jobName.c_str(),
                                 sent.started ? FailureText(sent.captured).c_str()
                                              : ("sendfax cannot be started: " +
                                                 std::string(std::strerror(sent.startError)))
                                                    .c_str());
                    return Progress::ServerUnavailable;
                }
                if (remaining.empty()) {
                    break;
                }
                const std::size_t refused = RefusedPlace(remaining, sent.captured);
                record.Refused(remaining[refused], FailureText(sent.captured));
                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(refused));
            }
        }
        outcome += record.Summary();
        for (const std::string& note : schedule.notes) {
            outcome += "Note: " + note + "\n";
        }
    }
    WriteOutcome(folder, outcome);
    // The log gets the gist; the outcome file has every number.
    const std::size_t firstLines = outcome.find('\n', outcome.find('\n') + 1);
    std::fprintf(stderr, "norvik-faxd: %s: %s\n", jobName.c_str(), outcome.substr(0, firstLines).c_str());
    if (!MoveToDone(folder, jobName)) {
        std::fprintf(stderr, "norvik-faxd: %s cannot be moved to %s: %s\n", jobName.c_str(),
                     DoneFolder().c_str(), Reason().c_str());
    }
    return Progress::Finished;
}

bool FaxJobService::MoveToDone(const std::string& folder, const std::string& jobName) const {
    if (!MakeOwnFolder(DoneFolder())) {
        return false;
    }
    // A job of the same name done before (a copy put back by hand) keeps its
    // place; this one takes the next free name.
    for (int copy = 1; copy <= kMostDoneCopies; ++copy) {
        const std::string target =
            DoneFolder() + "/" + jobName + (copy == 1 ? "" : "." + std::to_string(copy));
        if (rename(folder.c_str(), target.c_str()) == 0) {
            return true;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            return false;
        }
    }
    return false;
}

void FaxJobService::Run(const std::atomic<bool>& stop) {
    FolderWatch watch(OutboxFolder());
    while (!stop) {
        watch.Arm();
        const std::size_t waiting = ListOutboxJobs(OutboxFolder()).size();
        const int finished = SubmitWaitingJobs();
        const bool serverUnavailable = static_cast<std::size_t>(finished) < waiting;
        watch.Wait(serverUnavailable ? settings_.retrySeconds * kMillisecondsPerSecond : kRescanMilliseconds);
    }
}

} // namespace orvane
