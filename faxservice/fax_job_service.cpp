#include "faxservice/fax_job_service.h"

#include "faxservice/hylafax_login.h"
#include "faxservice/job_submissions.h"
#include "faxservice/sendfax_reply.h"
#include "legacy/fax_job_folder.h"
#include "legacy/ini.h"
#include "platform/file_descriptor.h"
#include "platform/folder_watch.h"
#include "platform/process_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kOutcomeFileName = "outcome.txt";
constexpr const char* kHylarcName = ".hylarc";
constexpr const char* kUnknownId = "?";
constexpr mode_t kPrivateFileMode = 0600;
constexpr int kRescanMilliseconds = 1000;
constexpr std::chrono::milliseconds kStopLookInterval(200);
// A refusal's quoted text names a destination only when it is this long:
// shorter, it could be part of anything.
constexpr std::size_t kShortestQuotedNumber = 4;
// After a failure that may pass, the pause doubles up to an hour.
constexpr int kMostDoublings = 12;
constexpr long long kLongestFailurePauseSeconds = 3600;
constexpr std::time_t kSecondsPerMinute = 60;
constexpr int kMillisecondsPerSecond = 1000;
constexpr int kMostDoneCopies = 100;
// A followed HylaFAX job counts as gone only when this many listings in a
// row miss it: faxq rewrites a job's file as it takes the job up.
constexpr int kListingsMissedWhenGone = 3;
constexpr const char* kFollowHomeName = "follow";
constexpr const char* kNoPlace = "-";
constexpr const char* kFollowedBy = "HylaFAX's queues";
// Time enough to upload large documents to a distant server; a listing of
// the queues is quick.
constexpr std::chrono::milliseconds kSendfaxTimeLimit = std::chrono::minutes(10);
constexpr std::chrono::milliseconds kFaxstatTimeLimit = std::chrono::minutes(2);

struct Destination {
    std::size_t number = 0; // its place in the job's list, from 1
    std::string faxNumber;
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

// Appends one line and puts it on the disk before anything else happens, so
// a destination once queued is never queued again. False when it cannot.
bool AppendDurably(const std::string& file, const std::string& line) {
    FileDescriptor out(
        open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    return out.valid() && WriteAll(out.get(), line) && fsync(out.get()) == 0 && out.Close();
}

// Settles destinations of one job and remembers them.
class JobRecord {
public:
    JobRecord(std::string folder, std::vector<Destination> destinations)
        : file_(std::move(folder) + "/" + kSubmissionsFileName), destinations_(std::move(destinations)) {
        Submissions submissions = ReadSubmissions(file_);
        settled_ = std::move(submissions.settled);
        calls_ = std::move(submissions.calls);
    }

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
        refusedNow_.push_back(destination.faxNumber + ": " + reason);
    }

    // "0301: <reason>" for each destination refused since the record was read.
    const std::vector<std::string>& RefusedNow() const { return refusedNow_; }

    bool AnyQueued() const {
        return std::any_of(settled_.begin(), settled_.end(),
                           [](const auto& entry) { return entry.second.state == kQueued; });
    }

    // Marks the job's queued faxes as followed in HylaFAX's queues until
    // they end. Jobs recorded before there was such a mark are not followed:
    // their HylaFAX jobs may long be gone.
    void Follow() { Append(std::string(kNoPlace) + "\t" + kFollowed + "\t" + kFollowedBy + "\n"); }

    // Written before sendfax runs: should the service end before the answer
    // is recorded, the next start asks HylaFAX what the call queued.
    void Calling(const std::string& tag, const std::vector<Destination>& call) {
        std::string places;
        for (const Destination& destination : call) {
            places += (places.empty() ? "" : ",") + std::to_string(destination.number);
        }
        Append(std::to_string(call.front().number) + "\t" + kCalling + "\t" + tag + "\t" + places + "\n");
        calls_[tag] = {};
        for (const Destination& destination : call) {
            calls_[tag].push_back(destination.number);
        }
    }

    // The calls that began but whose destinations were not all settled, by
    // tag: the service ended while sendfax ran.
    std::size_t CallCount() const { return calls_.size(); }

    std::map<std::string, std::vector<Destination>> UnansweredCalls() const {
        std::map<std::string, std::vector<Destination>> unanswered;
        for (const auto& [tag, places] : calls_) {
            for (const std::size_t place : places) {
                if (place <= destinations_.size() && !settled_.count(place)) {
                    unanswered[tag].push_back(destinations_[place - 1]);
                }
            }
        }
        return unanswered;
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

    // False once a line could not be put on the disk: what the record
    // misses could be sent again after a restart, so nothing more may be.
    bool Durable() const { return durable_; }

private:
    void Settle(const Destination& destination, const char* state, const std::string& detail) {
        const std::string faxNumber = OneField(destination.faxNumber);
        Append(std::to_string(destination.number) + "\t" + state + "\t" + faxNumber + "\t" + detail + "\n");
        settled_[destination.number] = {state, faxNumber, detail};
    }

    void Append(const std::string& line) {
        if (durable_ && !AppendDurably(file_, line)) {
            durable_ = false;
            std::fprintf(stderr, "norvik-faxd: %s cannot be written: %s\n", file_.c_str(), Reason().c_str());
        }
    }

    std::string file_;
    bool durable_ = true;
    std::vector<Destination> destinations_;
    std::map<std::size_t, Settlement> settled_;
    std::map<std::string, std::vector<std::size_t>> calls_;
    std::vector<std::string> refusedNow_;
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

// Everything a HylaFAX client program wrote: its output, then its errors.
// The errors are captured apart, as they would otherwise land inside a line
// of the buffered output.
std::string Said(const ProcessOutcome& outcome) {
    return outcome.captured + "\n" + outcome.capturedError;
}

// The place in `remaining` of the destination refused for good: named by
// sendfax as empty, or quoted (wholly or in part) in the server's permanent
// refusal. A failure that names none is no refusal (it may pass).
std::optional<std::size_t> RefusedPlace(const std::vector<Destination>& remaining,
                                        const std::string& output) {
    if (const auto named = NullDestination(output)) {
        for (std::size_t place = 0; place < remaining.size(); ++place) {
            if (remaining[place].faxNumber == *named) {
                return place;
            }
        }
    }
    for (const std::string& quoted : PermanentlyRefusedTexts(output)) {
        for (std::size_t place = 0; place < remaining.size(); ++place) {
            if (quoted.size() >= kShortestQuotedNumber &&
                remaining[place].faxNumber.find(quoted) != std::string::npos) {
                return place;
            }
        }
    }
    return std::nullopt;
}

// Whom every client call logs in as: the configured user, else the uid's
// login name (what the programs would send themselves).
HylafaxLogin LoginOf(const FaxServiceSettings& settings) {
    return {settings.sendfax.host, settings.faxUser.empty() ? LoginNameOfThisUser() : settings.faxUser};
}

// Runs one HylaFAX client program (sendfax, faxstat) with the service's own
// HOME, so no ~/.hylarc changes what it does, and within `timeLimit`: a
// server that stops answering never holds the service. A call cut short
// counts as one whose server was unavailable; what it may have queued is
// found by its job tag before anything is sent again.
// `home` is settings.sendfaxHome, or a folder in it whose .hylarc lists jobs
// in other columns. It logs in as the configured user; the program reads the
// stored password from its input only when the server asks for one, and
// never a terminal.
ProcessOutcome RunHylafaxClient(const FaxServiceSettings& settings, const std::vector<std::string>& argv,
                                std::chrono::milliseconds timeLimit, const std::string& home = "") {
    const HylafaxLogin login = LoginOf(settings);
    ProcessOptions options{StreamMode::Text,
                           StreamMode::Capture,
                           StreamMode::CaptureApart,
                           {"HOME=" + (home.empty() ? settings.sendfaxHome : home), "FAXUSER=" + login.user}};
    const SecretLookup password = LookUpHylafaxPassword(login);
    if (password.state == SecretState::Found) {
        options.inputText = password.secret + "\n";
    }
    options.timeLimit = timeLimit;
    ProcessOutcome outcome = RunProcessAndWait(argv, options);
    // What it said goes to the log and the outcome.
    outcome.captured = WithoutPassword(outcome.captured, password.secret);
    outcome.capturedError = WithoutPassword(outcome.capturedError, password.secret);
    return outcome;
}

// Whether faxstat listed the queues. It ends well even when the server
// cannot be reached or its login was refused, having listed nothing: a job
// missing from such a list is not gone.
bool QueuesListed(const ProcessOutcome& listed) {
    return listed.started && listed.exitCode == 0 && !ServerUnavailable(Said(listed)) &&
           !LoginRefused(Said(listed));
}

// For the log: why a HylaFAX client program's run came to nothing.
std::string WhyItFailed(const std::string& program, const ProcessOutcome& outcome) {
    if (!outcome.started) {
        return program + " cannot be started: " + std::strerror(outcome.startError);
    }
    if (outcome.timedOut) {
        return program + " did not end in time and was stopped";
    }
    return FailureText(Said(outcome));
}

void WriteOutcome(const std::string& folder, const std::string& text) {
    std::ofstream out(folder + "/" + kOutcomeFileName, std::ios::trunc);
    out << text;
}

// Settles the destinations of calls whose answer was never recorded from
// HylaFAX's queues, by the calls' job tags. False when the queues cannot be
// read: nothing may be sent again then.
bool SettleUnansweredCalls(const FaxServiceSettings& settings, JobRecord& record) {
    const auto unanswered = record.UnansweredCalls();
    if (unanswered.empty()) {
        return true;
    }
    // Both queues: a fax may have been sent (or failed) since.
    const ProcessOutcome listed = RunHylafaxClient(
        settings, {settings.faxstatProgram, "-s", "-d", "-h", settings.sendfax.host}, kFaxstatTimeLimit);
    if (!QueuesListed(listed)) {
        std::fprintf(stderr, "norvik-faxd: HylaFAX's queue cannot be read: %s\n",
                     WhyItFailed("faxstat", listed).c_str());
        return false;
    }
    const std::vector<TaggedFax> faxes = TaggedFaxes(listed.captured);
    for (const auto& [tag, destinations] : unanswered) {
        std::vector<bool> matched(destinations.size(), false);
        for (const TaggedFax& fax : faxes) {
            if (fax.tag != tag) {
                continue;
            }
            for (std::size_t place = 0; place < destinations.size(); ++place) {
                if (!matched[place] && destinations[place].faxNumber == fax.number) {
                    matched[place] = true;
                    record.Queued(destinations[place], {fax.jobId, fax.groupId});
                    break;
                }
            }
        }
    }
    return record.Durable();
}

// Records as refused every open destination that must not be dialled (all
// of them when the job as a whole is refused); returns the others.
std::vector<Destination> RefuseUndialable(JobRecord& record, const std::string& jobRefusal) {
    std::vector<Destination> dialable;
    for (const Destination& destination : record.Unsettled()) {
        const auto why = jobRefusal.empty() ? WhyNotDialable(destination.faxNumber) : jobRefusal;
        if (why) {
            record.Refused(destination, *why);
        } else {
            dialable.push_back(destination);
        }
    }
    return dialable;
}

// One call for a single fax to every number, one per number when sent
// individually.
std::vector<std::vector<Destination>> PlanCalls(const JobSettings& settings,
                                                const std::vector<Destination>& dialable) {
    constexpr int kChecked = 1;
    std::vector<std::vector<Destination>> calls;
    if (settings.sendIndividually == kChecked) {
        for (const Destination& destination : dialable) {
            calls.push_back({destination});
        }
    } else if (!dialable.empty()) {
        calls.push_back(dialable);
    }
    return calls;
}

// What every sendfax call of one job shares.
struct CallContext {
    const FaxServiceSettings& settings;
    const SendfaxSchedule& schedule;
    std::string regarding;
    std::vector<std::string> documents;
    std::string jobName;
    std::string* failure; // receives what a failure that may pass said
};

enum class CallEnd { Settled, ServerUnavailable, Refused, RecordUnwritable, PassingFailure };

// One sendfax call for `remaining`, recorded: the destinations it queued are
// taken off the front of `remaining`; on a refusal, the refused one is
// recorded (or, when `refusedAside` is given, set aside there) and taken out.
CallEnd CallSendfax(const CallContext& context, JobRecord& record, std::vector<Destination>& remaining,
                    std::vector<Destination>* refusedAside) {
    const std::string tag = context.jobName + "-" + std::to_string(record.CallCount() + 1);
    record.Calling(tag, remaining);
    // A call that is not on record could be made again after a restart.
    if (!record.Durable()) {
        return CallEnd::RecordUnwritable;
    }
    const ProcessOutcome sent =
        RunHylafaxClient(context.settings,
                         SendfaxArguments(context.settings.sendfax, context.schedule, context.regarding, tag,
                                          FaxNumbersOf(remaining), context.documents),
                         kSendfaxTimeLimit);
    const std::vector<QueuedFax> queued = QueuedFaxes(sent.captured);
    const std::size_t reported = std::min(queued.size(), remaining.size());
    for (std::size_t place = 0; place < reported; ++place) {
        record.Queued(remaining[place], queued[place]);
    }
    remaining.erase(remaining.begin(), remaining.begin() + static_cast<std::ptrdiff_t>(reported));
    if (!record.Durable()) {
        return CallEnd::RecordUnwritable;
    }
    if (sent.started && sent.exitCode == 0) {
        // Queued without a job id said: queued all the same.
        for (const Destination& destination : remaining) {
            record.Queued(destination, {kUnknownId, kUnknownId});
        }
        remaining.clear();
        return CallEnd::Settled;
    }
    if (!sent.started || sent.exitCode < 0 || ServerUnavailable(Said(sent))) {
        std::fprintf(stderr, "norvik-faxd: %s waits: %s\n", context.jobName.c_str(),
                     WhyItFailed("sendfax", sent).c_str());
        return CallEnd::ServerUnavailable;
    }
    if (remaining.empty()) {
        return CallEnd::Settled;
    }
    if (LoginRefused(Said(sent))) {
        // Its user and password are wrong for every destination alike.
        const HylafaxLogin login = LoginOf(context.settings);
        const LoginRefusal refusal = WhyLoginRefused(login, LookUpHylafaxPassword(login));
        if (!refusal.final) {
            *context.failure = refusal.reason;
            return CallEnd::PassingFailure;
        }
        for (const Destination& destination : remaining) {
            record.Refused(destination, refusal.reason);
        }
        remaining.clear();
        return record.Durable() ? CallEnd::Refused : CallEnd::RecordUnwritable;
    }
    const auto place = RefusedPlace(remaining, Said(sent));
    if (!place) {
        // Only an answer that names the destination as refused is final.
        *context.failure = FailureText(Said(sent));
        return CallEnd::PassingFailure;
    }
    const std::size_t refused = *place;
    if (refusedAside) {
        refusedAside->push_back(remaining[refused]);
    } else {
        record.Refused(remaining[refused], FailureText(Said(sent)));
    }
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(refused));
    return record.Durable() ? CallEnd::Refused : CallEnd::RecordUnwritable;
}

// Sends one call's destinations until each is settled. A destination
// refused by name among others gets one more call of its own before it
// counts as refused. False when the server became unavailable, the record
// cannot be written or sendfax failed in a way that may pass: the rest waits.
bool SendCall(const CallContext& context, JobRecord& record, std::vector<Destination> remaining) {
    const auto ends = [](CallEnd end) {
        return end == CallEnd::ServerUnavailable || end == CallEnd::RecordUnwritable ||
               end == CallEnd::PassingFailure;
    };
    const bool amongOthers = remaining.size() > 1;
    std::vector<Destination> again;
    while (!remaining.empty()) {
        if (ends(CallSendfax(context, record, remaining, amongOthers ? &again : nullptr))) {
            return false;
        }
    }
    for (const Destination& destination : again) {
        std::vector<Destination> alone = {destination};
        if (ends(CallSendfax(context, record, alone, nullptr))) {
            return false;
        }
    }
    return true;
}

// Whether a job that cannot go on stops for its record, which cannot be
// written (nothing more may be sent for it then), rather than waiting for
// its server (said when seen).
bool StopsForItsRecord(const std::string& jobName, const JobRecord& record) {
    if (record.Durable()) {
        return false;
    }
    std::fprintf(
        stderr,
        "norvik-faxd: %s stops: its record cannot be written, so nothing more is sent for it until it "
        "can be\n",
        jobName.c_str());
    return true;
}

// "7 of 12" of HylaFAX's "7:12"; the text as it is when it is no such pair.
std::string OfCount(const std::string& pair) {
    const std::size_t colon = pair.find(':');
    return colon == std::string::npos ? pair : pair.substr(0, colon) + " of " + pair.substr(colon + 1);
}

// How a HylaFAX job that HylaFAX is finished with ended, e.g. "failed",
// "Busy signal detected (HylaFAX job 3: 7 of 12 dials, 0 of 1 pages sent)".
// The pages are left out while HylaFAX has not counted them (no dial
// reached a modem that converted the documents).
Ending EndingOf(const ListedFax& fax) {
    constexpr std::string_view kNoPagesCounted = ":0";
    std::string detail = fax.status.empty() ? "" : fax.status + " ";
    detail += "(HylaFAX job " + fax.jobId + ": " + OfCount(fax.dials) + " dials";
    if (!fax.pages.ends_with(kNoPagesCounted)) {
        detail += ", " + OfCount(fax.pages) + " pages sent";
    }
    return {IsSentFaxState(fax.state) ? kSent : kFailed, OneField(detail + ")")};
}

const ListedFax* FindListedFax(const std::vector<ListedFax>& listed, const std::string& jobId) {
    const auto found =
        std::find_if(listed.begin(), listed.end(), [&](const ListedFax& fax) { return fax.jobId == jobId; });
    return found == listed.end() ? nullptr : &*found;
}

// Writes a .hylarc in `home` that makes faxstat list jobs in `columns`.
void WriteJobColumns(const std::string& home, const char* columns) {
    std::ofstream hylarc(home + "/" + kHylarcName, std::ios::trunc);
    hylarc << "JobFmt: \"" << columns << "\"\n";
}

// The job's settings as the user sent them (numbers, subject); defaults
// when the folder cannot be read.
JobSettings SettingsOfJob(const std::string& folder) {
    JobSettings settings;
    if (const auto job = ReadFaxJobFolder(folder)) {
        CIni ini;
        ReadJobSettingsFile(ini, job->settingsFile, settings);
    }
    return settings;
}

// The notification's title for the ends of one job's faxes: "Fax to 0301
// sent" for one, "2 faxes ended: 1 sent, 1 failed" for several.
std::string EndingsTitle(const std::vector<std::pair<std::string, Ending>>& ends) {
    if (ends.size() == 1) {
        const Ending& ending = ends.front().second;
        return "Fax to " + ends.front().first + " " +
               (ending.state == kUnknown ? std::string("gone from HylaFAX") : ending.state);
    }
    std::map<std::string, int> byState;
    for (const auto& [number, ending] : ends) {
        ++byState[ending.state];
    }
    std::string counts;
    for (const auto& [state, count] : byState) {
        counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + state;
    }
    return std::to_string(ends.size()) + " faxes ended: " + counts;
}

} // namespace

FaxJobService::FaxJobService(FaxServiceSettings settings) : settings_(std::move(settings)) {
    // faxstat lists jobs in the columns that UnansweredCalls are matched by,
    // and in the follow folder in those that FollowQueuedFaxes reads.
    if (!settings_.sendfaxHome.empty()) {
        WriteJobColumns(settings_.sendfaxHome, kFaxstatJobFormat);
        const std::string followHome = FollowHome();
        mkdir(followHome.c_str(), S_IRWXU);
        WriteJobColumns(followHome, kFaxstatFollowFormat);
    }
}

std::string FaxJobService::FollowHome() const {
    return settings_.sendfaxHome + "/" + kFollowHomeName;
}

std::string FaxJobService::OutboxFolder() const {
    return settings_.baseFolder + kOutboxFolderName;
}

std::string FaxJobService::DoneFolder() const {
    return settings_.baseFolder + kDoneFolderName;
}

int FaxJobService::SubmitWaitingJobs() {
    int finished = 0;
    serverUnavailable_ = false;
    const std::vector<std::string> jobs = ListOutboxJobs(OutboxFolder());
    for (auto job = jobs.begin(); job != jobs.end(); ++job) {
        const Progress progress = Submit(*job);
        if (progress == Progress::Finished) {
            ++finished;
            continue;
        }
        // The next round comes after the pause, not at the next rescan.
        serverUnavailable_ = true;
        if (progress == Progress::ServerUnavailable) {
            // The other jobs go to the same server: they wait too.
            for (; job != jobs.end(); ++job) {
                NoteWaiting(*job, "the HylaFAX server " + settings_.sendfax.host + " cannot be reached");
            }
            break;
        }
    }
    return finished;
}

FaxJobService::Progress FaxJobService::Submit(const std::string& jobName) {
    const auto retry = retries_.find(jobName);
    if (retry != retries_.end() && std::chrono::steady_clock::now() < retry->second.nextTry) {
        return Progress::Stopped; // its pause after a failure runs
    }
    const std::string folder = OutboxFolder() + "/" + jobName;
    const auto job = ReadFaxJobFolder(folder);
    std::string outcome = "HylaFAX server: " + settings_.sendfax.host + "\n";
    bool followsAfterMove = false;
    if (!job) {
        outcome += "Not a fax job: it has no settings file.\n";
    } else {
        JobSettings settings;
        CIni ini;
        ReadJobSettingsFile(ini, job->settingsFile, settings);
        const SendfaxSchedule schedule = ScheduleOf(settings, std::time(nullptr));
        JobRecord record(folder, DestinationsOf(settings));
        if (!SettleUnansweredCalls(settings_, record)) {
            return StopsForItsRecord(jobName, record) ? Progress::Stopped : Progress::ServerUnavailable;
        }
        const std::vector<Destination> dialable = RefuseUndialable(record, JobRefusal(*job, schedule));
        if (!record.Durable()) {
            return StopsForItsRecord(jobName, record) ? Progress::Stopped : Progress::ServerUnavailable;
        }
        const auto calls = PlanCalls(settings, dialable);
        std::string failure;
        const CallContext context{settings_,         schedule, RegardingText(settings.subject),
                                  DocumentsOf(*job), jobName,  &failure};
        for (const std::vector<Destination>& call : calls) {
            if (SendCall(context, record, call)) {
                continue;
            }
            if (StopsForItsRecord(jobName, record)) {
                return Progress::Stopped;
            }
            if (failure.empty()) {
                return Progress::ServerUnavailable;
            }
            if (!PastKillTime(jobName, schedule)) {
                NoteWaiting(jobName, "sendfax failed: " + failure);
                return WaitAfterFailure(folder, jobName, failure);
            }
            // Tried up to its kill time: what is still open is refused now.
            for (const Destination& destination : record.Unsettled()) {
                record.Refused(destination,
                               "not sent: sendfax failed until the job's kill time (" + failure + ")");
            }
            if (StopsForItsRecord(jobName, record)) {
                return Progress::Stopped;
            }
            break;
        }
        if (record.AnyQueued()) {
            record.Follow();
        }
        if (StopsForItsRecord(jobName, record)) {
            return Progress::Stopped;
        }
        outcome += record.Summary();
        for (const std::string& note : schedule.notes) {
            outcome += "Note: " + note + "\n";
        }
        followsAfterMove = record.AnyQueued();
        // Told once: the record keeps them, and they are refused no more.
        if (!record.RefusedNow().empty()) {
            std::string body = settings.subject.empty() ? "" : "Regarding: " + settings.subject + "\n";
            for (const std::string& refusal : record.RefusedNow()) {
                body += refusal + "\n";
            }
            Notify(record.RefusedNow().size() == 1
                       ? "A fax was not sent"
                       : std::to_string(record.RefusedNow().size()) + " faxes were not sent",
                   body);
        }
    }
    WriteOutcome(folder, outcome);
    // The log gets the gist; the outcome file has every number.
    const std::size_t firstLines = outcome.find('\n', outcome.find('\n') + 1);
    std::fprintf(stderr, "norvik-faxd: %s: %s\n", jobName.c_str(), outcome.substr(0, firstLines).c_str());
    const std::string doneName = MoveToDone(folder, jobName);
    if (doneName.empty()) {
        // Settled and on record, it is sent no more; it is looked at again
        // after the pause, not at every rescan.
        std::fprintf(stderr, "norvik-faxd: %s cannot be moved to %s: %s\n", jobName.c_str(),
                     DoneFolder().c_str(), Reason().c_str());
        return Progress::Stopped;
    }
    retries_.erase(jobName);
    waitingSince_.erase(jobName);
    waitTold_.erase(jobName);
    if (followsAfterMove) {
        followed_.insert(doneName);
    }
    return Progress::Finished;
}

// A failure that may pass: the job waits, each time twice as long, and the
// log and the job's outcome say so.
FaxJobService::Progress FaxJobService::WaitAfterFailure(const std::string& folder, const std::string& jobName,
                                                        const std::string& failure) {
    Retry& retry = retries_[jobName];
    ++retry.failures;
    const long long pause = std::min<long long>(static_cast<long long>(settings_.retrySeconds)
                                                    << std::min(retry.failures - 1, kMostDoublings),
                                                kLongestFailurePauseSeconds);
    retry.nextTry = std::chrono::steady_clock::now() + std::chrono::seconds(pause);
    const std::string said = "Waiting: sendfax failed (" + failure + "); tried " +
                             std::to_string(retry.failures) + " time(s), next try in " +
                             std::to_string(pause) + " s, until the job's kill time.\n";
    WriteOutcome(folder, "HylaFAX server: " + settings_.sendfax.host + "\n" + said);
    std::fprintf(stderr, "norvik-faxd: %s: %s", jobName.c_str(), said.c_str());
    return Progress::Stopped;
}

// Whether the job's kill time has passed: its time to send (or when it was
// handed over, if later) and the span HylaFAX would keep trying it.
bool FaxJobService::PastKillTime(const std::string& jobName, const SendfaxSchedule& schedule) {
    const std::time_t now = std::time(nullptr);
    const std::time_t handedOver = FaxJobHandOverTime(jobName).value_or(now);
    const std::time_t start = std::max(handedOver, schedule.sendAt);
    return now >= start + static_cast<std::time_t>(schedule.keepTryingMinutes) * kSecondsPerMinute;
}

std::string FaxJobService::MoveToDone(const std::string& folder, const std::string& jobName) const {
    if (!MakeOwnFolder(DoneFolder())) {
        return "";
    }
    // A job of the same name done before (a copy put back by hand) keeps its
    // place; this one takes the next free name.
    for (int copy = 1; copy <= kMostDoneCopies; ++copy) {
        const std::string name = jobName + (copy == 1 ? "" : "." + std::to_string(copy));
        const std::string target = DoneFolder() + "/" + name;
        if (rename(folder.c_str(), target.c_str()) == 0) {
            return name;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            return "";
        }
    }
    return "";
}

int FaxJobService::FollowQueuedFaxes() {
    if (!followedRead_) {
        for (const std::string& name : ListOutboxJobs(DoneFolder())) {
            const Submissions submissions =
                ReadSubmissions(DoneFolder() + "/" + name + "/" + kSubmissionsFileName);
            if (submissions.followed && submissions.AnyOpen()) {
                followed_.insert(name);
            }
        }
        followedRead_ = true;
    }
    nextFollow_ = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.followSeconds);
    if (followed_.empty()) {
        return 0;
    }
    // Both queues: the send queue holds what HylaFAX still works on, the
    // done queue what it has finished.
    const ProcessOutcome listed =
        RunHylafaxClient(settings_, {settings_.faxstatProgram, "-s", "-d", "-h", settings_.sendfax.host},
                         kFaxstatTimeLimit, FollowHome());
    if (!QueuesListed(listed)) {
        std::fprintf(stderr, "norvik-faxd: HylaFAX's queues cannot be read to follow the sent faxes: %s\n",
                     WhyItFailed("faxstat", listed).c_str());
        return 0;
    }
    const std::vector<ListedFax> faxes = ListedFaxes(listed.captured);
    int ended = 0;
    for (auto job = followed_.begin(); job != followed_.end();) {
        bool open = false;
        ended += FollowJob(*job, faxes, open);
        job = open ? std::next(job) : followed_.erase(job);
    }
    return ended;
}

// Records how each of the job's queued faxes that HylaFAX is finished with
// ended, adds it to the outcome and tells the user; `open` is set while
// one has not ended.
int FaxJobService::FollowJob(const std::string& doneName, const std::vector<ListedFax>& listed, bool& open) {
    const std::string folder = DoneFolder() + "/" + doneName;
    const std::string recordFile = folder + "/" + kSubmissionsFileName;
    const Submissions submissions = ReadSubmissions(recordFile);
    std::vector<std::pair<std::string, Ending>> ends;
    std::string outcomeLines;
    for (const auto& [place, settlement] : submissions.settled) {
        if (!submissions.IsOpen(place)) {
            continue;
        }
        const std::string jobId = settlement.detail.substr(0, settlement.detail.find('\t'));
        const auto missedKey = std::make_pair(doneName, place);
        std::optional<Ending> ending;
        if (const ListedFax* fax = FindListedFax(listed, jobId)) {
            unlisted_.erase(missedKey);
            if (IsFinalFaxState(fax->state)) {
                ending = EndingOf(*fax);
            }
        } else if (jobId == kUnknownId) {
            ending = Ending{kUnknown, "sendfax did not say its HylaFAX job, which cannot be followed"};
        } else if (++unlisted_[missedKey] >= kListingsMissedWhenGone) {
            ending = Ending{kUnknown, "HylaFAX lists its job " + jobId + " no more"};
        }
        if (!ending) {
            open = true;
            continue;
        }
        // Told only once it is on record: else it would be told again.
        if (!AppendDurably(recordFile, std::to_string(place) + "\t" + kEnded + "\t" + ending->state + "\t" +
                                           ending->detail + "\n")) {
            std::fprintf(stderr, "norvik-faxd: %s cannot be written: %s\n", recordFile.c_str(),
                         Reason().c_str());
            open = true;
            continue;
        }
        unlisted_.erase(missedKey);
        outcomeLines += "Ended: " + std::to_string(place) + ". " + settlement.faxNumber + ": " +
                        ending->state + " " + ending->detail + "\n";
        ends.emplace_back(settlement.faxNumber, *ending);
    }
    if (ends.empty()) {
        return 0;
    }
    std::ofstream(folder + "/" + kOutcomeFileName, std::ios::app) << outcomeLines;
    std::fprintf(stderr, "norvik-faxd: %s: %s", doneName.c_str(), outcomeLines.c_str());
    const std::string subject = SettingsOfJob(folder).subject;
    std::string body = subject.empty() ? "" : "Regarding: " + subject + "\n";
    for (const auto& [number, ending] : ends) {
        body += number + ": " + ending.state + " " + ending.detail + "\n";
    }
    Notify(EndingsTitle(ends), body);
    return static_cast<int>(ends.size());
}

// Tells the user once when a job has waited for its server longer than
// waitNoticeSeconds.
void FaxJobService::NoteWaiting(const std::string& jobName, const std::string& reason) {
    const auto now = std::chrono::steady_clock::now();
    const auto since = waitingSince_.try_emplace(jobName, now).first->second;
    if (waitTold_.count(jobName) || now - since < std::chrono::seconds(settings_.waitNoticeSeconds)) {
        return;
    }
    waitTold_.insert(jobName);
    const JobSettings settings = SettingsOfJob(OutboxFolder() + "/" + jobName);
    std::string numbers;
    for (const std::string& number : SplitFaxNumbers(settings.faxNumbers)) {
        numbers += (numbers.empty() ? "" : ", ") + number;
    }
    constexpr long long kSecondsShownUpTo = 120;
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    const std::string waited = seconds <= kSecondsShownUpTo
                                   ? std::to_string(seconds) + " seconds"
                                   : std::to_string(seconds / kSecondsPerMinute) + " minutes";
    std::string body = settings.subject.empty() ? "" : "Regarding: " + settings.subject + "\n";
    body += "It has waited " + waited + ": " + reason + ". It is tried again until its kill time.\n";
    Notify("Fax to " + numbers + " waits", body);
}

void FaxJobService::Notify(const std::string& summary, const std::string& body) const {
    if (settings_.notify) {
        settings_.notify(summary, body);
    }
}

void FaxJobService::Run(const std::atomic<bool>& stop) {
    FolderWatch watch(OutboxFolder());
    while (!stop) {
        watch.Arm();
        SubmitWaitingJobs();
        if (std::chrono::steady_clock::now() >= nextFollow_) {
            FollowQueuedFaxes();
        }
        WaitForJobsOrStop(watch, stop,
                          std::chrono::milliseconds(serverUnavailable_
                                                        ? settings_.retrySeconds * kMillisecondsPerSecond
                                                        : kRescanMilliseconds));
    }
}

// A stop asked for while a round ran finds no signal left to cut the wait
// short: the wait goes in short steps, each after a look at the flag.
void FaxJobService::WaitForJobsOrStop(FolderWatch& watch, const std::atomic<bool>& stop,
                                      std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!stop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || watch.Wait(static_cast<int>(std::min(left, kStopLookInterval).count()))) {
            return;
        }
    }
}

} // namespace orvane
