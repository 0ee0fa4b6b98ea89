#include "session_agent.h"

#include "platform/file_descriptor.h"
#include "platform/folder_watch.h"
#include "platform/job_file.h"
#include "platform/process_runner.h"
#include "printing/cups_jobs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kLogPrefix = "orvane-print-agent";
constexpr const char* kNorvikProgram = "norvikui";
constexpr const char* kNotDeliveredSummary = "Print job not delivered";
constexpr const char* kNotOpenedSummary = "Print job not opened";
constexpr const char* kPrintAgain = "Print it again.";
constexpr const char* kOtherAccountsSummary = "Print job of another account removed";
constexpr const char* kBacklogSummary = "Print jobs wait";
constexpr const char* kStoppedByCups = "CUPS stopped it before the whole document was printed";
constexpr std::size_t kPasswordBufferSize = 16 * 1024;

bool IsNorvikJob(const std::string& program) {
    return program == kNorvikProgram;
}

// The printer the user chose, as CUPS lists it.
std::string PrinterOf(const std::string& program) {
    return IsNorvikJob(program) ? "Norvik" : "Orvane";
}

std::string FrontEndNameOf(const std::string& program) {
    return IsNorvikJob(program) ? "NorvikUI" : "LumioUI";
}

// "Your print job “Memo” to the Norvik printer", by its number when the
// printing program gave no title.
std::string JobPhrase(const std::string& jobId, const std::string& title, const std::string& program) {
    const std::string name = title.empty() ? jobId : "\xe2\x80\x9c" + title + "\xe2\x80\x9d";
    return "Your print job " + name + " to the " + PrinterOf(program) + " printer";
}

std::string NotDeliveredText(const std::string& jobPhrase, const std::string& why,
                             const std::string& advice) {
    return jobPhrase + " could not be delivered: " + why + ". " + advice;
}

// The nearest folder above `folder` that exists: the spool root, which the
// backend makes the user's folder in, or one further up while even that is
// not made. Its watch sees the next folder on the way come.
std::string NearestExistingFolderAbove(const std::string& folder) {
    std::filesystem::path above = std::filesystem::path(folder).parent_path();
    std::error_code error;
    while (above.has_parent_path() && above != above.parent_path() &&
           !std::filesystem::is_directory(above, error)) {
        above = above.parent_path();
    }
    return above.string();
}

// Milliseconds for poll() from now until `wake`: -1 (no limit) without one,
// 0 once it has come.
int MillisecondsUntil(const std::optional<std::chrono::steady_clock::time_point>& wake) {
    if (!wake) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// The earlier of two wake times, either of which may be none.
std::optional<std::chrono::steady_clock::time_point>
EarlierWake(const std::optional<std::chrono::steady_clock::time_point>& first,
            std::chrono::steady_clock::time_point second) {
    return first ? std::min(*first, second) : second;
}

// Whether `fd` (a pipe's read end, a child's end descriptor) has something
// to say now: data, a hang-up or an end. An invalid one never has.
bool IsReadableNow(int fd) {
    if (fd < 0) {
        return false;
    }
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && watched.revents != 0;
}

// A ready pipe for a front-end: the read end stays with the agent, the
// write end goes to the front-end alone (both are close-on-exec here, so
// that no Ghostscript or other front-end started meanwhile keeps them).
// Both invalid when the kernel gives no pipe: the start then settles by its
// end or the hold-back limit.
void OpenReadyPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) == 0) {
        readEnd.Reset(ends[0]);
        writeEnd.Reset(ends[1]);
    }
}

// The name of the account `uid` is, or "" when it cannot be told now.
std::string AccountNameOf(uid_t uid) {
    std::vector<char> buffer(kPasswordBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return {};
    }
    return found->pw_name;
}

// Whether a session descriptor has hung up: its far end (the bus, the
// display server) has gone.
bool HasHungUp(int fd) {
    pollfd watched{fd, POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A copy of a descriptor that outlives the original, close-on-exec; invalid
// for an invalid one.
FileDescriptor CopyOf(const FileDescriptor& fd) {
    return FileDescriptor(fd.valid() ? fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
}

// A document the agent can hand on: a regular file itself (not a link)
// that can be read.
bool IsReadableDocument(const std::string& path) {
    return IsRegularFile(path) && FileDescriptor(OpenRegularFileForReading(path)).valid();
}

} // namespace

SessionAgent::SessionAgent(AgentSettings settings)
    : settings_(std::move(settings)), ownAccount_(AccountNameOf(getuid())), notifier_(kLogPrefix),
      counter_(settings_.userFolder, {settings_.pageCountTimeLimit, &abandon_},
               settings_.ghostscriptIdleLimit) {}

SessionAgent::~SessionAgent() {
    StopCounting();
}

const std::string& SessionAgent::ProgramFor(const SpooledJob& job) const {
    return IsNorvikJob(job.program) ? settings_.norvikuiProgram : settings_.lumiouiProgram;
}

void SessionAgent::Tell(const std::string& jobId, const std::string& summary, const std::string& body) {
    std::fprintf(stderr, "%s: job %s: %s\n", kLogPrefix, jobId.c_str(), body.c_str());
    notifier_.Post(summary, body);
}

void SessionAgent::TellOfUndeliveredJobs() {
    for (const UndeliveredJob& notice : ListUndeliveredJobs(settings_.userFolder)) {
        if (notice.userName && ownAccount_.empty()) {
            continue; // whose it is is told once the account can be looked up
        }
        // Removed before it is told, so that it is told once whatever
        // happens next.
        if (unlink(notice.path.c_str()) != 0) {
            continue;
        }
        if (notice.userName && *notice.userName != ownAccount_) {
            // Of another account that had this uid: nothing of this user's
            // was lost, and the other account's title is not this user's.
            std::fprintf(stderr, "%s: job %s: a notice of another account's job; removed\n", kLogPrefix,
                         notice.jobId.c_str());
            continue;
        }
        const std::string why =
            notice.reason.empty() ? "the print system could not pass it on" : notice.reason;
        Tell(notice.jobId, kNotDeliveredSummary,
             NotDeliveredText(JobPhrase(notice.jobId, notice.title, notice.program), why, kPrintAgain));
    }
}

// A job whose front-end could not be started waits the retry pause before
// it is claimed again, and one CUPS had not finished until it is time to
// ask again. Under mutex_.
bool SessionAgent::MayTryAgain(const SpooledJob& job) {
    const TimePoint now = std::chrono::steady_clock::now();
    const auto failed = failedStarts_.find(job.infoPath);
    const auto waiting = cupsWaits_.find(job.infoPath);
    return (failed == failedStarts_.end() || now - failed->second >= settings_.retryPause) &&
           (waiting == cupsWaits_.end() || now >= waiting->second.due);
}

// Whether `job` may open by what CUPS says of it; when not, it has been
// given back to wait for CUPS, or removed (and the user told, unless a
// later copy of it waits). Runs on a counting thread: CUPS may be slow.
bool SessionAgent::CupsLetsOpen(const SpooledJob& job) {
    if (job.jobUuid.empty()) {
        return true; // an earlier version's copy, or CUPS told the backend no uuid
    }
    if (HasLaterCopy(job)) {
        // CUPS printed the job again: the later copy is the one it completed.
        ForgetCupsWait(job);
        RemoveJobFile(job.dataPath);
        FinishClaim(job);
        std::fprintf(stderr, "%s: job %s: a later copy of it came; this one was removed unopened\n",
                     kLogPrefix, job.jobId.c_str());
        return false;
    }
    const CupsJobAnswer answer = AskCupsJob(job.jobId, settings_.cupsPatience, &abandon_);
    if (abandon_) {
        ReleaseClaim(job); // the next agent asks again
        return false;
    }
    switch (JudgeCupsJob(answer, job.jobUuid)) {
    case CupsJobVerdict::Finished:
        ForgetCupsWait(job);
        return true;
    case CupsJobVerdict::Unfinished:
        WaitForCups(job);
        return false;
    case CupsJobVerdict::NotPrinted:
        ForgetCupsWait(job);
        DropJob(job, kStoppedByCups, kPrintAgain);
        return false;
    case CupsJobVerdict::Unverified:
        break;
    }
    // Nobody's documents wait on a print system that is away.
    ForgetCupsWait(job);
    std::fprintf(stderr, "%s: job %s: %s; it opens as it came\n", kLogPrefix, job.jobId.c_str(),
                 WhyUnverified(answer, job.jobUuid).c_str());
    return true;
}

// Gives `job` back until it is time to ask CUPS again: the pause doubles
// with each answer that it is not through, up to the longest.
void SessionAgent::WaitForCups(const SpooledJob& job) {
    std::unique_lock lock(mutex_);
    CupsWait& wait = cupsWaits_[job.infoPath];
    const bool first = wait.pause.count() == 0;
    wait.pause = first ? kFirstCupsPause : std::min(wait.pause * 2, kLongestCupsPause);
    wait.due = std::chrono::steady_clock::now() + wait.pause;
    lock.unlock();
    if (first) {
        std::fprintf(stderr, "%s: job %s: CUPS has not finished printing it yet; it opens once CUPS has\n",
                     kLogPrefix, job.jobId.c_str());
    }
    ReleaseClaim(job);
    wakeups_.Poke(); // its next question is a time to wake at
}

void SessionAgent::ForgetCupsWait(const SpooledJob& job) {
    const std::lock_guard lock(mutex_);
    cupsWaits_.erase(job.infoPath);
}

// Claims the complete jobs waiting now, oldest first, and queues them for
// the counters in that order, starting counters as they are needed.
void SessionAgent::ClaimWaitingJobs() {
    std::vector<SpooledJob> claimable = ListSpooledJobs(settings_.userFolder);
    std::unique_lock lock(mutex_);
    std::erase_if(claimable, [&](const SpooledJob& job) {
        // Whose a job is is told once the account can be looked up.
        return closing_ || !MayTryAgain(job) || (job.userName && ownAccount_.empty());
    });
    lock.unlock();
    TellOfBacklog(static_cast<std::size_t>(
        std::count_if(claimable.begin(), claimable.end(),
                      [&](const SpooledJob& job) { return !IsOtherAccountsJob(job); })));
    int otherAccounts = 0;
    for (const SpooledJob& job : claimable) {
        if (!ClaimJob(job)) {
            continue; // gone meanwhile (removed by hand)
        }
        if (IsOtherAccountsJob(job)) {
            RemoveOtherAccountsJob(job);
            ++otherAccounts;
            continue;
        }
        lock.lock();
        queued_.push_back({nextOrder_++, job});
        if (counters_.size() < kMostCountsAtOnce && queued_.size() > counters_.size() - counting_) {
            counters_.emplace_back([this] { CountJobsInTurn(); });
        }
        changed_.notify_all();
        lock.unlock();
    }
    if (otherAccounts > 0) {
        TellOfOtherAccountsJobs(otherAccounts);
    }
}

// A job that names an account other than the agent's own: printed by an
// account whose uid was given to this one after it was deleted. An info
// file of an earlier version names none and is the uid's.
bool SessionAgent::IsOtherAccountsJob(const SpooledJob& job) const {
    return job.userName && *job.userName != ownAccount_;
}

// Its document is not this account's to see: removed with its claim.
void SessionAgent::RemoveOtherAccountsJob(const SpooledJob& job) {
    RemoveJobFile(job.dataPath);
    FinishClaim(job);
    std::fprintf(stderr, "%s: job %s: printed by another account; removed without being opened\n", kLogPrefix,
                 job.jobId.c_str());
}

// Told without the jobs' titles, which are the other account's.
void SessionAgent::TellOfOtherAccountsJobs(int removed) {
    const std::string body =
        removed == 1
            ? std::string("A print job of another account on this computer was in your print folder; "
                          "it was removed without being opened.")
            : std::to_string(removed) +
                  " print jobs of other accounts on this computer were in your print folder; they "
                  "were removed without being opened.";
    notifier_.Post(kOtherAccountsSummary, body);
}

// The front-ends started and not yet reaped or settled. Under mutex_.
std::size_t SessionAgent::FrontEndsRunning() const {
    return running_.size() + handOffs_.size();
}

// Whether a job may take a place among the front-ends running now: at most
// the most run at once; while a NorvikUI this agent started runs (its window
// gathers the Norvik jobs: a later start hands each over and ends), the
// other front-end leaves one place free for it, so that a job printed to
// the open window never waits for another program's window to close. Under
// mutex_.
bool SessionAgent::MayTakeAPlace(const SpooledJob& job) const {
    const std::size_t running = FrontEndsRunning();
    const std::size_t most = settings_.mostFrontEndsAtOnce;
    if (running >= most) {
        return false;
    }
    const auto isNorvik = [](const FollowedChild& child) { return IsNorvikJob(child.program); };
    const bool norvikRuns = std::any_of(running_.begin(), running_.end(), isNorvik) ||
                            std::any_of(handOffs_.begin(), handOffs_.end(),
                                        [&](const HandOff& handOff) { return isNorvik(handOff.child); });
    return IsNorvikJob(job.program) || !norvikRuns || running + 1 < most;
}

// Tells the user once that jobs wait their turn: more are claimed and not
// started, with the `arriving` ones about to be claimed, than may start now.
// Told again only after a time none waited.
void SessionAgent::TellOfBacklog(std::size_t arriving) {
    std::unique_lock lock(mutex_);
    const std::size_t waiting = queued_.size() + inCount_.size() + counted_.size() + arriving;
    if (waiting == 0) {
        backlogTold_ = false;
        return;
    }
    const std::size_t running = FrontEndsRunning();
    const std::size_t most = settings_.mostFrontEndsAtOnce;
    const std::size_t mayStart = running >= most ? 0 : most - running;
    if (backlogTold_ || waiting <= mayStart) {
        return;
    }
    backlogTold_ = true;
    lock.unlock();
    const std::string body = waiting == 1
                                 ? std::string("1 print job waits; it opens once a window before it closes")
                                 : std::to_string(waiting) + " print jobs wait; they open one after another";
    std::fprintf(stderr, "%s: %s\n", kLogPrefix, body.c_str());
    notifier_.Post(kBacklogSummary, body);
}

// A counter: takes the queued jobs in turn until the agent stops. A job
// counted ahead of its turn waits among the counted ones; the agent's loop
// is poked to wake when its hold-back ends.
void SessionAgent::CountJobsInTurn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !queued_.empty(); });
        if (closing_) {
            return;
        }
        const ClaimedJob claimed = std::move(queued_.front());
        queued_.pop_front();
        ++counting_;
        inCount_[claimed.order] = {claimed.job.program, std::chrono::steady_clock::now()};
        lock.unlock();
        const std::optional<int> pages = CountForStart(claimed.job);
        lock.lock();
        inCount_.erase(claimed.order);
        if (pages) {
            counted_[claimed.order] = {claimed.job, *pages};
        }
        lock.unlock();
        StartJobsInTurn();
        lock.lock();
        --counting_;
        changed_.notify_all();
        // A job held back is a time to wake at, and StartWaitingJobs may be
        // waiting for the counts to end.
        wakeups_.Poke();
    }
}

// The pages to start `job` with, or nullopt when it does not start (it was
// dropped, or given back because the agent stops).
std::optional<int> SessionAgent::CountForStart(const SpooledJob& job) {
    if (!IsReadableDocument(job.dataPath)) {
        // Removed or replaced by hand after it was spooled.
        DropJob(job, "its document is gone or cannot be read", kPrintAgain);
        return std::nullopt;
    }
    if (!CupsLetsOpen(job)) {
        return std::nullopt;
    }
    const std::optional<int> pages = counter_.Count(job.dataPath);
    if (abandon_) {
        ReleaseClaim(job); // the next agent starts it
        return std::nullopt;
    }
    if (pages == 0) {
        DropJob(job, "it has no pages",
                "Check the document in the program you printed it from, then print it again.");
        return std::nullopt;
    }
    if (!pages) {
        std::fprintf(stderr, "%s: job %s: its pages could not be counted; it opens without a page count\n",
                     kLogPrefix, job.jobId.c_str());
    }
    return pages.value_or(0);
}

// Whether the counted `job` may start now: no earlier job of its front-end
// is still being counted, unless that count has run past the hold-back
// limit, and no start of its front-end is still unsettled (SettleStarts
// has let go of those past the limit). Earlier counted jobs are started
// first by the caller.
bool SessionAgent::MayStartNow(const SpooledJob& job, std::uint64_t order, TimePoint now) const {
    if (std::any_of(unsettled_.begin(), unsettled_.end(),
                    [&](const UnsettledStart& start) { return start.program == job.program; })) {
        return false;
    }
    for (const auto& [earlier, count] : inCount_) {
        if (earlier >= order) {
            break;
        }
        if (count.program == job.program && now - count.started < settings_.holdBackLimit) {
            return false;
        }
    }
    return true;
}

// Starts the counted jobs whose turn has come, oldest first; one that must
// wait holds back the later ones of its front-end with it.
void SessionAgent::StartJobsInTurn() {
    const std::lock_guard inTurn(starting_);
    for (;;) {
        std::unique_lock lock(mutex_);
        if (closing_) {
            return; // StopCounting gives the counted jobs back
        }
        const TimePoint now = std::chrono::steady_clock::now();
        SettleStarts(now);
        std::erase_if(running_, [](const FollowedChild& child) { return ReapIfEnded(child.pid); });
        // A job without a place waits for a front-end's end, which wakes
        // the agent.
        const auto next = std::find_if(counted_.begin(), counted_.end(), [&](const auto& entry) {
            return MayTakeAPlace(entry.second.job) && MayStartNow(entry.second.job, entry.first, now);
        });
        if (next == counted_.end()) {
            return;
        }
        const Counted job = std::move(next->second);
        counted_.erase(next);
        lock.unlock();
        StartFrontEnd(job.job, job.pages);
        lock.lock();
        changed_.notify_all();
    }
}

// When the first counted job held back may pass: for each, the end of the
// last hold-back among the earlier counts and the unsettled starts of its
// front-end; nullopt when no job waits, or none has a place among the
// front-ends running. A time already past (its count ran over the
// limit just now) wakes the caller at once. A start that settles
// earlier wakes the caller through its descriptors.
std::optional<SessionAgent::TimePoint> SessionAgent::NextPassing() const {
    const TimePoint now = std::chrono::steady_clock::now();
    std::optional<TimePoint> passing;
    // A job without a place waits for a front-end's end, which wakes the
    // caller.
    for (const auto& [order, counted] : counted_) {
        if (!MayTakeAPlace(counted.job)) {
            continue;
        }
        std::optional<TimePoint> lastHolding;
        for (const UnsettledStart& start : unsettled_) {
            if (start.program == counted.job.program) {
                lastHolding = std::max(lastHolding.value_or(start.started), start.started);
            }
        }
        for (const auto& [earlier, count] : inCount_) {
            if (earlier >= order) {
                break;
            }
            if (count.program == counted.job.program) {
                lastHolding = std::max(lastHolding.value_or(count.started), count.started);
            }
        }
        passing = EarlierWake(passing, lastHolding ? *lastHolding + settings_.holdBackLimit : now);
    }
    return passing;
}

bool SessionAgent::AllStartedOrDropped() const {
    return queued_.empty() && counting_ == 0 && counted_.empty();
}

// Whether every NorvikUI start still followed has said its window lists
// its job (or ended, which closes its ready descriptor too): an agent that
// ends now keeps their claims finished.
bool SessionAgent::AllHandOffsSaid() const {
    return std::all_of(handOffs_.begin(), handOffs_.end(),
                       [](const HandOff& handOff) { return IsReadableNow(handOff.ready.get()); });
}

// A job that can never be opened is finished, with its document, and the
// user is told.
void SessionAgent::DropJob(const SpooledJob& job, const std::string& why, const std::string& advice) {
    RemoveJobFile(job.dataPath);
    FinishClaim(job);
    Tell(job.jobId, kNotDeliveredSummary,
         NotDeliveredText(JobPhrase(job.jobId, job.title, job.program), why, advice));
}

// A job that could not reach its front-end is given back after a pause
// (noted before the job is given back, which wakes the watch), and the user
// is told once per job until it opens: a job already in the map was told.
void SessionAgent::WaitForNotStarted(const SpooledJob& job, const std::string& whyAndWhatNext) {
    std::unique_lock lock(mutex_);
    const bool firstFailure = !failedStarts_.contains(job.infoPath);
    failedStarts_[job.infoPath] = std::chrono::steady_clock::now();
    lock.unlock();
    ReleaseClaim(job);
    wakeups_.Poke(); // its retry pause is a time to wake at
    if (firstFailure) {
        Tell(job.jobId, kNotOpenedSummary,
             JobPhrase(job.jobId, job.title, job.program) + " could not be opened: " + whyAndWhatNext);
    }
}

void SessionAgent::StartFrontEnd(const SpooledJob& job, int pages) {
    const std::vector<std::string> command = FrontEndCommandLine(job, pages, ProgramFor(job));
    FileDescriptor readyEnd;
    FileDescriptor readyWriteEnd;
    OpenReadyPipe(readyEnd, readyWriteEnd);
    ProcessOptions options;
    options.readyDescriptor = readyWriteEnd.get();
    const StartedProcess started = StartProcess(command, options);
    // The front-end's copy is the one whose closing says it took the job.
    readyWriteEnd.Reset();
    if (started.pid <= 0) {
        const std::string frontEnd = FrontEndNameOf(job.program);
        WaitForNotStarted(job, frontEnd + " cannot be started (" + command.front() + ": " +
                                   std::strerror(started.startError) + "). The job waits and opens once " +
                                   frontEnd + " can be started; if this goes on, install Orvane again.");
        return;
    }
    FollowedChild child = Follow(started.pid, job.program);
    FileDescriptor handOffReady = CopyOf(readyEnd);
    // Its end descriptor is opened before the child is listed, so before
    // anyone can reap it.
    UnsettledStart start{job.program, job.jobId, std::move(readyEnd), ChildEndDescriptor(started.pid),
                         std::chrono::steady_clock::now()};
    wakeups_.Add(start.ready.get());
    std::unique_lock lock(mutex_);
    unsettled_.push_back(std::move(start));
    ++startedFrontEnds_;
    std::fprintf(stderr, "%s: job %s started %s with %d pages\n", kLogPrefix, job.jobId.c_str(),
                 job.program.c_str(), pages);
    if (IsNorvikJob(job.program)) {
        // The claim stays until NorvikUI's hand-off has ended.
        handOffs_.push_back(
            {std::move(child), job, std::chrono::steady_clock::now(), std::move(handOffReady)});
        lock.unlock();
        wakeups_.Poke(); // its longest hand-off is a time to wake at
        return;
    }
    running_.push_back(std::move(child));
    failedStarts_.erase(job.infoPath);
    lock.unlock();
    FinishClaim(job);
}

// Lets go of the starts that no longer hold back the next start of their
// front-end: their job is in the front-end's window (it closed its ready
// descriptor), they ended (a crash closes it too), or the hold-back limit
// has passed (a front-end that never says anything). Under mutex_.
void SessionAgent::SettleStarts(TimePoint now) {
    std::erase_if(unsettled_, [&](UnsettledStart& start) {
        const bool said = IsReadableNow(start.ready.get()) || IsReadableNow(start.end.get());
        const bool waitedOut = now - start.started >= settings_.holdBackLimit;
        if (!said && !waitedOut) {
            return false;
        }
        if (!said) {
            std::fprintf(
                stderr,
                "%s: job %s: %s did not say it took the job in time; the later jobs no longer wait for it\n",
                kLogPrefix, start.jobId.c_str(), FrontEndNameOf(start.program).c_str());
        }
        wakeups_.Remove(start.ready.get());
        return true;
    });
}

// Settles the NorvikUI starts whose hand-off has ended: one that ended with
// kNorvikNotHandedOver gives its job back; any other end, or one still
// running after kLongestHandOff (the first instance, showing the job), keeps
// it for good. On `stopping` the agent can follow none of them any longer:
// a start still running keeps its job only once it has said its window
// lists it (closed its ready descriptor); one that has not is ended and its
// job given back for the next agent, never finished unseen. A later start
// ended before its hand-off is never listed by the window, which asks it
// first whether it still waits.
void SessionAgent::SettleHandOffs(bool stopping) {
    std::vector<SpooledJob> taken;
    std::vector<SpooledJob> notTaken;
    std::vector<SpooledJob> notTakenAtStop;
    std::unique_lock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Moves out of the hand-offs it settles, which are erased.
    std::erase_if(handOffs_, [&](HandOff& handOff) {
        int status = 0;
        pid_t ended = 0;
        do {
            ended = waitpid(handOff.child.pid, &status, WNOHANG);
        } while (ended < 0 && errno == EINTR);
        if (ended == 0 && !stopping && now - handOff.started < kLongestHandOff) {
            return false;
        }
        if (ended == 0) {
            const bool unsaid =
                stopping && now - handOff.started < kLongestHandOff && !IsReadableNow(handOff.ready.get());
            if (unsaid) {
                kill(handOff.child.pid, SIGTERM);
                notTakenAtStop.push_back(handOff.job);
            } else {
                taken.push_back(handOff.job);
            }
            running_.push_back(std::move(handOff.child));
            return true;
        }
        const bool gaveUp = ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == kNorvikNotHandedOver;
        (gaveUp ? notTaken : taken).push_back(handOff.job);
        return true;
    });
    for (const SpooledJob& job : taken) {
        failedStarts_.erase(job.infoPath);
    }
    lock.unlock();
    for (const SpooledJob& job : taken) {
        FinishClaim(job);
    }
    for (const SpooledJob& job : notTakenAtStop) {
        ReleaseClaim(job);
        std::fprintf(stderr,
                     "%s: job %s: NorvikUI had not taken it when the agent stopped; it waits for the next\n",
                     kLogPrefix, job.jobId.c_str());
    }
    for (const SpooledJob& job : notTaken) {
        std::fprintf(stderr, "%s: job %s: NorvikUI could not hand it over; it waits\n", kLogPrefix,
                     job.jobId.c_str());
        WaitForNotStarted(job,
                          "the running NorvikUI did not answer. The job waits and opens once NorvikUI "
                          "takes it; if this goes on, close NorvikUI's window and it opens in a new one.");
    }
}

FolderLock SessionAgent::TakeFolderLock() {
    if (folderLock_.valid()) {
        return FolderLock::Taken;
    }
    const FolderLock taken = LockSpoolFolder(settings_.userFolder, folderLock_);
    if (taken == FolderLock::Taken) {
        // No other agent runs: every claim left is of one that has ended.
        ReleaseLeftClaims(settings_.userFolder);
        RemoveStalePartials(settings_.userFolder, kStalePartialAge);
    }
    return taken;
}

int SessionAgent::StartWaitingJobs() {
    if (TakeFolderLock() != FolderLock::Taken) {
        return 0;
    }
    TellOfUndeliveredJobs();
    std::unique_lock lock(mutex_);
    const int startedBefore = startedFrontEnds_;
    lock.unlock();
    ClaimWaitingJobs();
    for (;;) {
        // Taken before the work is looked at: a counter that ends meanwhile
        // pokes again.
        wakeups_.TakePokes();
        ReapEndedFrontEnds();
        StartJobsInTurn();
        lock.lock();
        if (AllStartedOrDropped() && AllHandOffsSaid()) {
            return startedFrontEnds_ - startedBefore;
        }
        WaitForTurnOrCount(lock);
        lock.unlock();
    }
}

// Until a counter ends (it starts what its end lets pass, then pokes), a
// start that holds jobs back settles, a front-end ends (while the most run),
// a NorvikUI start says it took its job, or a held-back job's or a
// hand-off's time comes.
// Called and returns with `lock` (of mutex_) held.
void SessionAgent::WaitForTurnOrCount(std::unique_lock<std::mutex>& lock) {
    const std::optional<TimePoint> passing = NextPassing();
    if (wakeups_.pokeDescriptor() < 0) {
        // No poke to wait on: the counters' notices, and a look now and
        // then for a start that settled.
        changed_.wait_until(lock,
                            *EarlierWake(passing, std::chrono::steady_clock::now() + kRescanWithoutWakeups));
        return;
    }
    std::vector<pollfd> watched{{wakeups_.pokeDescriptor(), POLLIN, 0}};
    for (const UnsettledStart& start : unsettled_) {
        for (const int fd : {start.ready.get(), start.end.get()}) {
            if (fd >= 0) {
                watched.push_back({fd, POLLIN, 0});
            }
        }
    }
    for (const FollowedChild& child : running_) {
        if (child.end.valid()) {
            watched.push_back({child.end.get(), POLLIN, 0});
        }
    }
    std::optional<TimePoint> wake = passing;
    for (const HandOff& handOff : handOffs_) {
        for (const int fd : {handOff.child.end.get(), handOff.ready.get()}) {
            if (fd >= 0) {
                watched.push_back({fd, POLLIN, 0});
            }
        }
        wake = EarlierWake(wake, handOff.started + kLongestHandOff);
    }
    lock.unlock();
    // A descriptor a counter's thread closes meanwhile (its start settled)
    // only wakes this wait early.
    poll(watched.data(), watched.size(), MillisecondsUntil(wake));
    lock.lock();
}

std::size_t SessionAgent::ReapEndedFrontEnds() {
    SettleHandOffs(false);
    const std::lock_guard lock(mutex_);
    std::erase_if(running_, [](const FollowedChild& child) { return ReapIfEnded(child.pid); });
    return running_.size() + handOffs_.size();
}

// Abandons the counts (their programs are killed at once), gives back the
// jobs not started, and waits for the counters to end; the agent can run
// again afterwards.
void SessionAgent::StopCounting() {
    abandon_ = true;
    std::unique_lock lock(mutex_);
    closing_ = true;
    std::deque<ClaimedJob> notCounted;
    notCounted.swap(queued_);
    std::vector<std::thread> counters;
    counters.swap(counters_);
    changed_.notify_all();
    lock.unlock();
    for (const ClaimedJob& claimed : notCounted) {
        ReleaseClaim(claimed.job);
    }
    for (std::thread& counter : counters) {
        counter.join();
    }
    lock.lock();
    std::map<std::uint64_t, Counted> notStarted;
    notStarted.swap(counted_);
    lock.unlock();
    for (const auto& [order, counted] : notStarted) {
        ReleaseClaim(counted.job);
    }
    SettleHandOffs(true);
    lock.lock();
    closing_ = false;
    abandon_ = false;
}

// Opened before the child can be reaped (by ReapEndedFrontEnds, once it is
// listed), so that the descriptor is this child's.
SessionAgent::FollowedChild SessionAgent::Follow(int pid, const std::string& program) {
    FollowedChild child{pid, ChildEndDescriptor(pid), program};
    wakeups_.Add(child.end.get());
    return child;
}

// When the agent must look again though nothing woke it: the first of the
// retry pauses that end after the scan at `scannedAt` (one that ended
// before was seen by it), the hand-offs' longest times, and the timers of
// what cannot wake it; nullopt when it can sleep until something happens.
std::optional<SessionAgent::TimePoint> SessionAgent::NextWake(TimePoint scannedAt, bool watching,
                                                              bool stopWakes) {
    const TimePoint now = std::chrono::steady_clock::now();
    std::optional<TimePoint> wake;
    if (!watching) {
        wake = now + kUnwatchedRescan;
    }
    const std::lock_guard lock(mutex_);
    const bool childEndsWake = std::all_of(running_.begin(), running_.end(),
                                           [](const FollowedChild& child) { return child.end.valid(); }) &&
                               std::all_of(handOffs_.begin(), handOffs_.end(),
                                           [](const HandOff& handOff) { return handOff.child.end.valid(); });
    if (!stopWakes || !wakeups_.valid() || !childEndsWake) {
        wake = EarlierWake(wake, now + kRescanWithoutWakeups);
    }
    for (const HandOff& handOff : handOffs_) {
        wake = EarlierWake(wake, handOff.started + kLongestHandOff);
    }
    for (const auto& [infoPath, failed] : failedStarts_) {
        if (failed + settings_.retryPause > scannedAt) {
            wake = EarlierWake(wake, failed + settings_.retryPause);
        }
    }
    for (const auto& [infoPath, waiting] : cupsWaits_) {
        if (waiting.due > scannedAt) {
            wake = EarlierWake(wake, waiting.due);
        }
    }
    if (const std::optional<TimePoint> passing = NextPassing()) {
        wake = EarlierWake(wake, *passing);
    }
    return wake;
}

SessionAgent::RunEnd SessionAgent::Run(const std::atomic<bool>& stop, int stopReadable,
                                       const std::vector<int>& sessionEnds) {
    FolderWatch watch(settings_.userFolder);
    // The backend makes the user's folder for the first job (and a test's
    // spool root may come later still): until then the watch of the nearest
    // folder above that exists sees the way to it made.
    std::string aboveFolder;
    std::optional<FolderWatch> above;
    const bool stopWakes = wakeups_.Add(stopReadable);
    for (const int fd : sessionEnds) {
        wakeups_.AddHangUp(fd);
    }
    RunEnd end = RunEnd::Stopped;
    while (!stop) {
        if (std::any_of(sessionEnds.begin(), sessionEnds.end(), HasHungUp)) {
            end = RunEnd::SessionEnded;
            break;
        }
        wakeups_.TakePokes();
        watch.Arm();
        if (!watch.Watching()) {
            if (const std::string nearest = NearestExistingFolderAbove(settings_.userFolder);
                !above || nearest != aboveFolder) {
                aboveFolder = nearest;
                above.emplace(nearest);
            }
            above->Arm();
            watch.Arm(); // made in between
        }
        // Once the folder exists (its first job), this agent is the user's
        // one or ends without a claim. Looked at once the watches are armed,
        // so that a job linked in after the look wakes the agent.
        if (TakeFolderLock() == FolderLock::HeldByAnother) {
            end = RunEnd::AnotherAgentRuns;
            break;
        }
        const TimePoint scannedAt = std::chrono::steady_clock::now();
        // Reaped first: a front-end that ended frees its place for the next job.
        ReapEndedFrontEnds();
        if (folderLock_.valid()) {
            TellOfUndeliveredJobs();
            ClaimWaitingJobs();
        }
        StartJobsInTurn();
        const bool watching = watch.Watching() || (above && above->Watching());
        FolderWatch& waitOn = watch.Watching() || !above ? watch : *above;
        waitOn.Wait(MillisecondsUntil(NextWake(scannedAt, watching, stopWakes)), wakeups_.descriptor());
    }
    if (stopWakes) {
        wakeups_.Remove(stopReadable); // readable for good now; a later run has a stop of its own
    }
    for (const int fd : sessionEnds) {
        wakeups_.Remove(fd);
    }
    StopCounting();
    return end;
}

} // namespace orvane
