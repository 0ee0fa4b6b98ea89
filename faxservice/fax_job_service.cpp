#include "faxservice/fax_job_service.h"

#include "faxservice/hylafax_client.h"
#include "faxservice/hylafax_login.h"
#include "faxservice/job_record.h"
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
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kOutcomeFileName = "outcome.txt";
constexpr const char* kHylarcName = ".hylarc";
// A refusal's quoted text names a destination only when it is this long:
// shorter, it could be part of anything.
constexpr std::size_t kShortestQuotedNumber = 4;
// The pause after a failure doubles at most this often before its cap.
constexpr int kMostDoublings = 12;
constexpr std::time_t kSecondsPerMinute = 60;
constexpr int kMostDoneCopies = 100;
// A followed HylaFAX job counts as gone only when this many listings in a
// row miss it: faxq rewrites a job's file as it takes the job up.
constexpr int kListingsMissedWhenGone = 3;
constexpr const char* kFollowHomeName = "follow";
constexpr long long kBytesPerMegabyte = 1024 * 1024;
// Waits of up to this long are told in seconds, longer ones in minutes.
constexpr long long kSecondsShownUpTo = 120;
// While the outbox cannot be watched (it cannot be made), it is looked at
// this often.
constexpr std::chrono::milliseconds kUnwatchedRescan = std::chrono::minutes(1);

std::string Reason() {
    return std::strerror(errno);
}

// "Fri Dec 18 08:30", local time, for people.
std::string LocalMoment(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%a %b %d %H:%M", &local);
    return text;
}

std::string HowLong(Clock::duration span) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    const auto counted = [](long long count, const char* unit) {
        return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
    };
    return seconds <= kSecondsShownUpTo ? counted(seconds, "second")
                                        : counted(seconds / kSecondsPerMinute, "minute");
}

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

std::string JoinedNumbers(const JobSettings& settings) {
    std::string numbers;
    for (const std::string& number : SplitFaxNumbers(settings.faxNumbers)) {
        numbers += (numbers.empty() ? "" : ", ") + number;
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

// How long sendfax may take to upload `documents`: a slow link must not cut
// a large upload short again and again.
std::chrono::milliseconds SendfaxTimeLimit(const FaxServiceSettings& settings,
                                           const std::vector<std::string>& documents) {
    long long bytes = 0;
    for (const std::string& document : documents) {
        struct stat status {};
        if (stat(document.c_str(), &status) == 0) {
            bytes += status.st_size;
        }
    }
    const long long megabytes = (bytes + kBytesPerMegabyte - 1) / kBytesPerMegabyte;
    return settings.sendfaxBaseTime + settings.sendfaxTimePerMegabyte * megabytes;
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

void WriteOutcome(const std::string& folder, const std::string& text) {
    std::ofstream out(folder + "/" + kOutcomeFileName, std::ios::trunc);
    out << text;
}

// A wait, or nothing when the step went through.
struct StepWait {
    std::string cause;
    bool wholeServer = false;
};

// Settles the destinations of calls whose answer was never recorded from
// the queues of the server each call went to, by the call's job tag. What
// HylaFAX holds nothing of is sent again only when the service stopped the
// call itself (or it was recorded before calls named their server); else it
// may have been sent, and is not. A wait when a server's queues cannot be
// read: nothing may be sent again then.
std::optional<StepWait> SettleUnansweredCalls(const FaxServiceSettings& settings, JobRecord& record,
                                              const std::atomic<bool>* stop) {
    std::map<std::string, std::vector<TaggedFax>> listings;
    for (const UnansweredCall& unanswered : record.UnansweredCalls()) {
        const bool recordedServer = !unanswered.call.server.empty();
        const std::string server = recordedServer ? unanswered.call.server : settings.sendfax.host;
        if (!listings.count(server)) {
            const ProcessOutcome listed = ListQueues(settings, server, stop);
            if (!QueuesListed(listed)) {
                const std::string why = WhyItFailed(settings, server, "faxstat", listed);
                std::fprintf(stderr, "norvik-faxd: HylaFAX's queue cannot be read: %s\n", why.c_str());
                return StepWait{why, server == settings.sendfax.host};
            }
            listings[server] = TaggedFaxes(listed.captured);
        }
        std::vector<std::string> taken = record.JobIdsOf(unanswered.tag);
        bool anyUnqueued = false;
        for (const Destination& destination : unanswered.open) {
            const auto fax =
                std::find_if(listings[server].begin(), listings[server].end(), [&](const auto& f) {
                    return f.tag == unanswered.tag && f.number == destination.faxNumber &&
                           std::find(taken.begin(), taken.end(), f.jobId) == taken.end();
                });
            if (fax != listings[server].end()) {
                taken.push_back(fax->jobId);
                record.Queued(destination, {fax->jobId, fax->groupId}, server, unanswered.tag);
            } else if (unanswered.call.cut || !recordedServer) {
                anyUnqueued = true;
            } else {
                record.Uncertain(destination, "the service ended while sendfax ran, and HylaFAX on " +
                                                  server + " holds no job of that call (job tag " +
                                                  unanswered.tag +
                                                  "); it is not sent again: check with the recipient");
            }
        }
        if (anyUnqueued) {
            record.Unqueued(unanswered.tag);
        }
    }
    return std::nullopt;
}

// Every destination of an unanswered call ends as uncertain: its kill time
// came before HylaFAX could be asked about it.
void LeaveUnansweredUncertain(JobRecord& record, const std::string& cause) {
    for (const UnansweredCall& unanswered : record.UnansweredCalls()) {
        for (const Destination& destination : unanswered.open) {
            record.Uncertain(destination,
                             "the service ended while sendfax ran, and HylaFAX could not be asked "
                             "about it before the job's kill time (" +
                                 cause + "); check with the recipient");
        }
    }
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
    const std::atomic<bool>* stop;
    StepWait* wait; // receives why the job waits
};

enum class CallEnd { Settled, Refused, Waits, RecordUnwritable, Stopping };

// What became of a sendfax run that ended without an answer of its own:
// stopped by the service (its stop, its time limit) or by someone else.
// Its call is marked cut, so that what it queued is looked up by its tag.
CallEnd CutShort(const CallContext& context, JobRecord& record, const std::string& tag,
                 const ProcessOutcome& sent) {
    record.Cut(tag);
    if (!record.Durable()) {
        return CallEnd::RecordUnwritable;
    }
    if (sent.abandoned) {
        return CallEnd::Stopping;
    }
    *context.wait = {sent.timedOut ? "sendfax did not end within " +
                                         HowLong(SendfaxTimeLimit(context.settings, context.documents)) +
                                         " and was stopped"
                                   : "sendfax ended without an answer",
                     false};
    std::fprintf(stderr, "norvik-faxd: %s waits: %s\n", context.jobName.c_str(), context.wait->cause.c_str());
    return CallEnd::Waits;
}

// One sendfax call for `remaining`, recorded: the destinations it queued are
// taken off the front of `remaining`; on a refusal, the refused one is
// recorded (or, when `refusedAside` is given, set aside there) and taken out.
CallEnd CallSendfax(const CallContext& context, JobRecord& record, std::vector<Destination>& remaining,
                    std::vector<Destination>* refusedAside) {
    const std::string& server = context.settings.sendfax.host;
    const std::string tag = context.jobName + "-" + std::to_string(record.CallCount() + 1);
    record.Calling(tag, remaining, server);
    // A call that is not on record could be made again after a restart.
    if (!record.Durable()) {
        return CallEnd::RecordUnwritable;
    }
    const ProcessOutcome sent =
        RunHylafaxClient(context.settings, server,
                         SendfaxArguments(context.settings.sendfax, context.schedule, context.regarding, tag,
                                          FaxNumbersOf(remaining), context.documents),
                         SendfaxTimeLimit(context.settings, context.documents), context.stop);
    const std::vector<QueuedFax> queued = QueuedFaxes(sent.captured);
    const std::size_t reported = std::min(queued.size(), remaining.size());
    for (std::size_t place = 0; place < reported; ++place) {
        record.Queued(remaining[place], queued[place], server, tag);
    }
    remaining.erase(remaining.begin(), remaining.begin() + static_cast<std::ptrdiff_t>(reported));
    if (!record.Durable()) {
        return CallEnd::RecordUnwritable;
    }
    if (sent.started && sent.exitCode < 0) {
        return CutShort(context, record, tag, sent);
    }
    if (sent.started && sent.exitCode == 0) {
        // Queued without a job id said: queued all the same.
        for (const Destination& destination : remaining) {
            record.Queued(destination, {kUnknownHylafaxId, kUnknownHylafaxId}, server, tag);
        }
        remaining.clear();
        return record.Durable() ? CallEnd::Settled : CallEnd::RecordUnwritable;
    }
    // sendfax ended by itself, having queued what it said and no more.
    if (!remaining.empty()) {
        record.Unqueued(tag);
        if (!record.Durable()) {
            return CallEnd::RecordUnwritable;
        }
    }
    if (!sent.started || ServerUnavailable(Said(sent))) {
        *context.wait = {WhyItFailed(context.settings, server, "sendfax", sent), true};
        std::fprintf(stderr, "norvik-faxd: %s waits: %s\n", context.jobName.c_str(),
                     context.wait->cause.c_str());
        return CallEnd::Waits;
    }
    if (remaining.empty()) {
        return CallEnd::Settled;
    }
    if (LoginRefused(Said(sent))) {
        // Its user and password are wrong for every destination alike.
        const HylafaxLogin login = LoginOf(context.settings, server);
        const LoginRefusal refusal = WhyLoginRefused(login, LookUpHylafaxPassword(login));
        if (!refusal.final) {
            *context.wait = {refusal.reason, true};
            return CallEnd::Waits;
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
        *context.wait = {"sendfax failed: " + FailureText(Said(sent)), false};
        return CallEnd::Waits;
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
// counts as refused. Anything but Settled: the rest waits.
CallEnd SendCall(const CallContext& context, JobRecord& record, std::vector<Destination> remaining) {
    const auto ends = [](CallEnd end) { return end != CallEnd::Settled && end != CallEnd::Refused; };
    const bool amongOthers = remaining.size() > 1;
    std::vector<Destination> again;
    while (!remaining.empty()) {
        if (const CallEnd end = CallSendfax(context, record, remaining, amongOthers ? &again : nullptr);
            ends(end)) {
            return end;
        }
    }
    for (const Destination& destination : again) {
        std::vector<Destination> alone = {destination};
        if (const CallEnd end = CallSendfax(context, record, alone, nullptr); ends(end)) {
            return end;
        }
    }
    return CallEnd::Settled;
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

// The listed job that is the queued fax: the same job id and, where the
// record keeps the job tag it was given, the same tag (a renumbered server
// may list another fax under the id).
const ListedFax* FindListedFax(const std::vector<ListedFax>& listed, const Settlement& queued) {
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const ListedFax& fax) {
        return fax.jobId == queued.jobId && (queued.tag.empty() || fax.tag == queued.tag);
    });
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

RoundNotices::Kind KindOfEnding(const Ending& ending) {
    return ending.state == kSent     ? RoundNotices::Kind::Sent
           : ending.state == kFailed ? RoundNotices::Kind::Failed
                                     : RoundNotices::Kind::Gone;
}

// When the job's kill time comes: its time to send (or when it was handed
// over, if later) and the span HylaFAX would keep trying it. A job whose
// name tells no time counts from its folder's last change.
std::time_t KillTimeOf(const std::string& folder, const std::string& jobName,
                       const SendfaxSchedule& schedule) {
    std::time_t handedOver = std::time(nullptr);
    if (const auto named = FaxJobHandOverTime(jobName)) {
        handedOver = *named;
    } else if (struct stat status{}; stat(folder.c_str(), &status) == 0) {
        handedOver = status.st_mtime;
    }
    return std::max(handedOver, schedule.sendAt) +
           static_cast<std::time_t>(schedule.keepTryingMinutes) * kSecondsPerMinute;
}

// The whole minutes from the later of now and its time to send until its
// kill time, rounded down.
long long MinutesLeft(std::time_t killTime, const SendfaxSchedule& schedule) {
    const std::time_t from = std::max(std::time(nullptr), schedule.sendAt);
    return static_cast<long long>(killTime - from) / kSecondsPerMinute;
}

// A moment of the wall clock on the steady clock; time_point::max() for one
// further ahead than any pause.
Clock::time_point SteadyMoment(std::time_t moment) {
    const std::time_t ahead = moment - std::time(nullptr);
    if (ahead > std::chrono::duration_cast<std::chrono::seconds>(kLongestWaitPause).count() * 2) {
        return Clock::time_point::max();
    }
    return Clock::now() + std::chrono::seconds(ahead);
}

// The host of a server as configured: "[modem@]host[:port]", an IPv6
// address bare or in brackets.
std::string HostOf(const std::string& server) {
    std::string host = server.substr(server.rfind('@') == std::string::npos ? 0 : server.rfind('@') + 1);
    if (!host.empty() && host.front() == '[') {
        return host.substr(1, host.find(']') - 1);
    }
    if (std::count(host.begin(), host.end(), ':') == 1) {
        return host.substr(0, host.find(':'));
    }
    return host;
}

bool IsLoopback(const std::string& server) {
    const std::string host = HostOf(server);
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1";
}

// A moment that no pause of a job waiting for something else reaches.
constexpr std::time_t kNoKillTime = std::numeric_limits<std::time_t>::max() / 2;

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

void FaxJobService::WarnOfClearPassword() const {
    const std::string& server = settings_.sendfax.host;
    if (server.empty() || IsLoopback(server)) {
        return;
    }
    if (LookUpHylafaxPassword(LoginOf(settings_, server)).state == SecretState::Found) {
        std::fprintf(
            stderr,
            "norvik-faxd: the HylaFAX login to %s sends its password in clear, as HylaFAX's protocol "
            "does: reach that server through an SSH tunnel or a VPN\n",
            server.c_str());
    }
}

int FaxJobService::SubmitWaitingJobs() {
    const int finished = SubmitJobs();
    Tell();
    return finished;
}

int FaxJobService::FollowQueuedFaxes() {
    const int ended = FollowFaxes();
    Tell();
    return ended;
}

int FaxJobService::SubmitJobs() {
    int finished = 0;
    roundStart_ = Clock::now();
    const bool pauseOverAtStart = serverAway_ && roundStart_ >= serverAway_->until;
    const std::vector<std::string> jobs = ListOutboxJobs(OutboxFolder());
    ForgetJobsNotIn(jobs);
    for (const std::string& job : jobs) {
        if (stop_ && *stop_) {
            break;
        }
        // While the server is away, a job is only looked at for its kill
        // time and its wait notice; once the pause is over, the next job
        // tries the server again.
        const bool away = serverAway_ && Clock::now() < serverAway_->until;
        const Wait wait{away ? serverAway_->cause : std::string(), true};
        serverReached_ = false;
        finished += Submit(job, away ? &wait : nullptr) == Progress::Finished;
        if (serverReached_) {
            serverAway_.reset();
        }
    }
    if (pauseOverAtStart && serverAway_ && Clock::now() >= serverAway_->until) {
        // Its pause was over for the whole round and no job needed the
        // server. (A pause that ends during a round is kept: the jobs looked
        // at before its end still wait for their try.)
        serverAway_.reset();
    }
    return finished;
}

// What the service keeps of jobs that left the outbox other than through
// it (taken away by hand): a pause or kill time of a job that is gone would
// be work that is always due.
void FaxJobService::ForgetJobsNotIn(const std::vector<std::string>& jobs) {
    const auto gone = [&](const auto& entry) {
        return std::find(jobs.begin(), jobs.end(), entry.first) == jobs.end();
    };
    std::erase_if(paused_, gone);
    std::erase_if(waiting_, gone);
}

FaxJobService::Progress FaxJobService::Submit(const std::string& jobName, const Wait* serverWait) {
    const std::string folder = OutboxFolder() + "/" + jobName;
    const auto paused = paused_.find(jobName);
    if (paused != paused_.end() && Clock::now() < paused->second.until) {
        // Its pause runs (never past the kill time); a wait notice may be due.
        if (const auto waiting = waiting_.find(jobName); waiting != waiting_.end()) {
            NoteWaiting(folder, jobName, paused->second.cause, waiting->second.killTime);
        }
        return Progress::Waits;
    }
    const auto job = ReadFaxJobFolder(folder);
    std::string outcome = "HylaFAX server: " + settings_.sendfax.host + "\n";
    bool follows = false;
    if (!job) {
        outcome += "Not a fax job: it has no settings file.\n";
    } else {
        JobSettings settings;
        CIni ini;
        ReadJobSettingsFile(ini, job->settingsFile, settings);
        SendfaxSchedule schedule = ScheduleOf(settings, std::time(nullptr));
        const std::time_t killTime = KillTimeOf(folder, jobName, schedule);
        const bool expired = std::time(nullptr) >= killTime;
        JobRecord record(folder, DestinationsOf(settings));
        // What it waited for, should it expire now.
        std::string waitedFor = paused != paused_.end() ? paused->second.cause : "";
        if (serverAway_) {
            waitedFor = serverAway_->cause;
        }
        if (!record.UnansweredCalls().empty()) {
            std::optional<StepWait> unread = serverWait ? StepWait{serverWait->cause, true}
                                                        : SettleUnansweredCalls(settings_, record, stop_);
            if (stop_ && *stop_) {
                return Progress::Stopping;
            }
            if (unread && !expired) {
                return WaitFor(jobName, {unread->cause, unread->wholeServer}, killTime);
            }
            if (unread) {
                LeaveUnansweredUncertain(record, unread->cause);
            } else {
                serverReached_ = !serverWait;
            }
            if (!record.Durable()) {
                return Hold(jobName, HoldKind::Record, record.Failure());
            }
        }
        if (expired) {
            for (const Destination& destination : record.Unsettled()) {
                record.Expired(destination, "its kill time, " + LocalMoment(killTime) + ", passed" +
                                                (waitedFor.empty() ? "" : " while " + waitedFor));
            }
        } else if (serverWait) {
            return WaitFor(jobName, *serverWait, killTime);
        } else {
            const std::vector<Destination> dialable = RefuseUndialable(record, JobRefusal(*job, schedule));
            if (!record.Durable()) {
                return Hold(jobName, HoldKind::Record, record.Failure());
            }
            // HylaFAX gives up on it when it would have had it handed over
            // at once.
            KeepKillTimeWithin(schedule, MinutesLeft(killTime, schedule));
            StepWait wait;
            const CallContext context{
                settings_, schedule, RegardingText(settings.subject), DocumentsOf(*job), jobName,
                stop_,     &wait};
            for (const std::vector<Destination>& call : PlanCalls(settings, dialable)) {
                const CallEnd end = SendCall(context, record, call);
                if (end == CallEnd::Stopping) {
                    return Progress::Stopping;
                }
                if (end == CallEnd::RecordUnwritable) {
                    return Hold(jobName, HoldKind::Record, record.Failure());
                }
                serverReached_ = end != CallEnd::Waits || !wait.wholeServer;
                if (end == CallEnd::Waits) {
                    return WaitFor(jobName, {wait.cause, wait.wholeServer}, killTime);
                }
            }
        }
        if (record.AnyQueued()) {
            record.Follow();
        }
        if (!record.Durable()) {
            return Hold(jobName, HoldKind::Record, record.Failure());
        }
        outcome += record.Summary();
        for (const std::string& note : schedule.notes) {
            outcome += "Note: " + note + "\n";
        }
        follows = record.AnyOpen();
        // Told once: the record keeps them, and they are settled no more.
        for (const SettledNow& settled : record.SettledNowList()) {
            notices_.Add(settled.kind, settled.faxNumber, settings.subject, settled.reason);
        }
    }
    WriteOutcome(folder, outcome);
    // The log gets the gist; the outcome file has every number.
    const std::size_t firstLines = outcome.find('\n', outcome.find('\n') + 1);
    std::fprintf(stderr, "norvik-faxd: %s: %s\n", jobName.c_str(), outcome.substr(0, firstLines).c_str());
    const std::string doneName = MoveToDone(folder, jobName);
    if (doneName.empty()) {
        const std::string why = "it cannot be moved to " + DoneFolder() + ": " + Reason();
        std::fprintf(stderr, "norvik-faxd: %s: %s\n", jobName.c_str(), why.c_str());
        // Settled and on record, it is sent no more; its queued faxes are
        // followed where it stands.
        if (follows) {
            followed_.insert(folder);
        }
        return Hold(jobName, HoldKind::Move, why);
    }
    paused_.erase(jobName);
    waiting_.erase(jobName);
    heldTold_.erase({jobName, HoldKind::Record});
    heldTold_.erase({jobName, HoldKind::Move});
    followed_.erase(folder);
    if (follows) {
        followed_.insert(DoneFolder() + "/" + doneName);
    }
    return Progress::Finished;
}

void FaxJobService::PauseAfter(Pause& pause, std::time_t killTime) const {
    ++pause.tries;
    const long long seconds = std::min<long long>(static_cast<long long>(settings_.retrySeconds)
                                                      << std::min(pause.tries - 1, kMostDoublings),
                                                  kLongestWaitPause.count());
    pause.until = std::min(Clock::now() + std::chrono::seconds(seconds), SteadyMoment(killTime));
}

// The job waits: for itself (its pause grows with each try), or with every
// job for its server. Either way never past its kill time, and the log and
// the job's outcome say why and until when.
FaxJobService::Progress FaxJobService::WaitFor(const std::string& jobName, const Wait& wait,
                                               std::time_t killTime) {
    const std::string folder = OutboxFolder() + "/" + jobName;
    Pause* pause = nullptr;
    if (wait.wholeServer) {
        if (!serverAway_) {
            serverAway_ = Pause{};
        }
        pause = &*serverAway_;
        pause->cause = wait.cause;
        if (Clock::now() >= pause->until) {
            // A try of the server's failed: the next comes after a longer pause.
            PauseAfter(*pause, kNoKillTime);
        }
    } else {
        pause = &paused_[jobName];
        pause->cause = wait.cause;
        PauseAfter(*pause, killTime);
    }
    const auto untilNext = pause->until - Clock::now() + std::chrono::milliseconds(500);
    const long long pauseSeconds =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(untilNext).count());
    const std::string said = "Waiting: " + wait.cause + "; tried " + std::to_string(pause->tries) +
                             " time(s), next try in " + std::to_string(pauseSeconds) +
                             " s, until its kill time, " + LocalMoment(killTime) + ".\n";
    WriteOutcome(folder, "HylaFAX server: " + settings_.sendfax.host + "\n" + said);
    std::fprintf(stderr, "norvik-faxd: %s: %s", jobName.c_str(), said.c_str());
    NoteWaiting(folder, jobName, wait.cause, killTime);
    return Progress::Waits;
}

// Nothing more is sent for the job until its record (or its move) can be
// written: it is looked at again after a pause, and the user is told once.
FaxJobService::Progress FaxJobService::Hold(const std::string& jobName, HoldKind kind,
                                            const std::string& why) {
    std::fprintf(stderr, "norvik-faxd: %s is held: %s; nothing more is sent for it until that is mended\n",
                 jobName.c_str(), why.c_str());
    Pause& pause = paused_[jobName];
    pause.cause = why;
    PauseAfter(pause, kNoKillTime);
    if (heldTold_.insert({jobName, kind}).second) {
        const JobSettings settings = SettingsOfJob(OutboxFolder() + "/" + jobName);
        notices_.Add(RoundNotices::Kind::Held, JoinedNumbers(settings), settings.subject,
                     "nothing more is done for it until this is mended: " + why);
    }
    return Progress::Held;
}

// Tells the user once when a job has waited longer than waitNoticeSeconds,
// also across restarts: the record keeps that it was told.
void FaxJobService::NoteWaiting(const std::string& folder, const std::string& jobName,
                                const std::string& cause, std::time_t killTime) {
    // Measured from the round's start, however long the round takes: jobs
    // that begin to wait in one round are told of together.
    const auto now = roundStart_;
    WaitingJob& waiting = waiting_[jobName];
    waiting.killTime = killTime;
    if (waiting.since == Clock::time_point{}) {
        waiting.since = now;
    }
    if (waiting.told || now - waiting.since < std::chrono::seconds(settings_.waitNoticeSeconds)) {
        return;
    }
    waiting.told = true;
    const JobSettings settings = SettingsOfJob(folder);
    JobRecord record(folder, DestinationsOf(settings));
    if (record.WasTold(kToldWaiting)) {
        return;
    }
    record.Told(kToldWaiting);
    notices_.Add(RoundNotices::Kind::Waiting, JoinedNumbers(settings), settings.subject,
                 "It has waited " + HowLong(now - waiting.since) + ": " + cause +
                     ". It is tried again until its kill time, " + LocalMoment(killTime) + ".");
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

int FaxJobService::FollowFaxes() {
    if (!followedRead_) {
        for (const std::string& name : ListOutboxJobs(DoneFolder())) {
            const std::string folder = DoneFolder() + "/" + name;
            const Submissions submissions = ReadSubmissions(folder + "/" + kSubmissionsFileName);
            if (submissions.followed && submissions.AnyOpen()) {
                followed_.insert(folder);
            }
        }
        followedRead_ = true;
    }
    nextFollow_ = Clock::now() + std::chrono::seconds(settings_.followSeconds);
    // Each fax is followed on the server it was queued on (older records
    // name none: the configured one).
    std::map<std::string, std::optional<std::vector<ListedFax>>> listings;
    for (const std::string& folder : followed_) {
        const Submissions submissions = ReadSubmissions(folder + "/" + kSubmissionsFileName);
        for (const auto& [place, settlement] : submissions.settled) {
            if (submissions.IsOpen(place)) {
                listings[settlement.server.empty() ? settings_.sendfax.host : settlement.server];
            }
        }
    }
    for (auto& [server, listing] : listings) {
        const ProcessOutcome listed = ListQueues(settings_, server, stop_, FollowHome());
        if (QueuesListed(listed)) {
            listing = ListedFaxes(listed.captured);
        } else {
            std::fprintf(stderr,
                         "norvik-faxd: HylaFAX's queues on %s cannot be read to follow the sent faxes: %s\n",
                         server.c_str(), WhyItFailed(settings_, server, "faxstat", listed).c_str());
        }
    }
    int ended = 0;
    for (auto job = followed_.begin(); job != followed_.end();) {
        bool open = false;
        ended += FollowJob(*job, listings, open);
        job = open ? std::next(job) : followed_.erase(job);
    }
    return ended;
}

// Records how each of the job's queued faxes that HylaFAX is finished with
// ended, adds it to the outcome and tells the user; `open` is set while
// one has not ended.
int FaxJobService::FollowJob(const std::string& folder, const Listings& listings, bool& open) {
    const std::string recordFile = folder + "/" + kSubmissionsFileName;
    const Submissions submissions = ReadSubmissions(recordFile);
    const JobSettings settings = SettingsOfJob(folder);
    std::string outcomeLines;
    int ended = 0;
    for (const auto& [place, settlement] : submissions.settled) {
        if (!submissions.IsOpen(place)) {
            continue;
        }
        const std::string server = settlement.server.empty() ? settings_.sendfax.host : settlement.server;
        const auto listing = listings.find(server);
        if (listing == listings.end() || !listing->second) {
            open = true; // its server's queues could not be read
            continue;
        }
        const auto missedKey = std::make_pair(folder, place);
        std::optional<Ending> ending;
        if (const ListedFax* fax = FindListedFax(*listing->second, settlement)) {
            unlisted_.erase(missedKey);
            if (IsFinalFaxState(fax->state)) {
                ending = EndingOf(*fax);
            }
        } else if (settlement.jobId == kUnknownHylafaxId) {
            ending = Ending{kUnknown, "sendfax did not say its HylaFAX job, which cannot be followed"};
        } else if (++unlisted_[missedKey] >= kListingsMissedWhenGone) {
            ending =
                Ending{kUnknown, "HylaFAX on " + server + " lists its job " + settlement.jobId + " no more"};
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
        ++ended;
        outcomeLines += "Ended: " + std::to_string(place) + ". " + settlement.faxNumber + ": " +
                        ending->state + " " + ending->detail + "\n";
        notices_.Add(KindOfEnding(*ending), settlement.faxNumber, settings.subject, ending->detail);
    }
    if (ended > 0) {
        std::ofstream(folder + "/" + kOutcomeFileName, std::ios::app) << outcomeLines;
        std::fprintf(stderr, "norvik-faxd: %s: %s", folder.c_str(), outcomeLines.c_str());
    }
    return ended;
}

void FaxJobService::Tell() {
    if (notices_.empty()) {
        return;
    }
    const RoundNotices::Notice notice = notices_.Compose();
    notices_.Clear();
    if (settings_.notify) {
        settings_.notify(notice.summary, notice.body);
    }
}

// The soonest moment something is due: a waiting job's next try, kill time
// or wait notice, the server's next try, the next look at HylaFAX's queues
// while faxes are followed. time_point::max() when nothing is.
Clock::time_point FaxJobService::NextWork() const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [name, pause] : paused_) {
        next = std::min(next, pause.until);
    }
    if (serverAway_) {
        next = std::min(next, serverAway_->until);
    }
    for (const auto& [name, waiting] : waiting_) {
        // A job's own pause ends by its kill time; a held job's kill time
        // waits for its record.
        if (!paused_.count(name)) {
            next = std::min(next, SteadyMoment(waiting.killTime));
        }
        if (!waiting.told) {
            next = std::min(next, waiting.since + std::chrono::seconds(settings_.waitNoticeSeconds));
        }
    }
    if (!followed_.empty() || !followedRead_) {
        next = std::min(next, nextFollow_);
    }
    return next;
}

void FaxJobService::Run(const std::atomic<bool>& stop, int stopDescriptor) {
    stop_ = &stop;
    // The outbox is watched from the start, so that nothing but an arrival
    // (or work that is due) wakes the service.
    MakeOwnFolder(OutboxFolder());
    FolderWatch watch(OutboxFolder());
    while (!stop) {
        watch.Arm();
        SubmitJobs();
        if (!stop && Clock::now() >= nextFollow_) {
            FollowFaxes();
        }
        Tell();
        if (stop) {
            break;
        }
        const Clock::time_point next = NextWork();
        long long milliseconds = -1;
        if (next != Clock::time_point::max()) {
            // Rounded up, so that the work is due when the wait ends.
            milliseconds = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1);
        }
        if (!watch.Watching() && (milliseconds < 0 || milliseconds > kUnwatchedRescan.count())) {
            milliseconds = kUnwatchedRescan.count();
        }
        watch.Wait(static_cast<int>(std::min<long long>(milliseconds, std::numeric_limits<int>::max())),
                   stopDescriptor);
    }
    stop_ = nullptr;
}

} // namespace orvane
