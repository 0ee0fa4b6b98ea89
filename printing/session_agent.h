#pragma once

#include "platform/desktop_notification.h"
#include "printing/cups_jobs.h"
#include "printing/page_count.h"
#include "printing/spooled_jobs.h"
#include "printing/wake_sources.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// A front-end that could not be started, or a NorvikUI start that could
// not hand its job over, is tried again after this long, not each time its
// job is given back (which wakes the folder's watch).
inline constexpr std::chrono::seconds kFrontEndRetryPause{10};

// Front-ends start in the order their jobs arrived, so that NorvikUI lists
// documents (and a fax sends their pages) as they were printed. A job
// counted before an earlier one of the same front-end waits for it, but
// only while that count has run less than this long: a slow count then
// lets the later jobs pass, and its own job starts once it is counted.
// A front-end's start holds back the next start of the same front-end until
// it has settled (it said it took its job, by closing its ready descriptor,
// or it ended), but no longer than this either: a start that never says
// anything (an older front-end, one that hangs) costs the next job this
// wait and no more.
inline constexpr std::chrono::seconds kLongestHoldBack{5};

// The agent sleeps until something happens: a job or a notice arrives (the
// folder's watch, or, while the user's folder is not made yet, that of the
// nearest folder above it that exists), a front-end it started ends, a
// count ends, a front-end's start settles (its ready descriptor closes), a
// stop is asked for, or a time it waits for has come (a retry pause, a
// hand-off's longest time, the end of a counted job's hold-back).
// Only where none of that can be seen does it look on a timer: every
// kUnwatchedRescan while no folder can be watched
// (the kernel's inotify is not at hand), and every
// kRescanWithoutWakeups when the kernel gives it no descriptor to wait on
// for a stop or a front-end's end.
inline constexpr std::chrono::seconds kUnwatchedRescan{60};
inline constexpr std::chrono::milliseconds kRescanWithoutWakeups{1000};

// Pieces of jobs the backend was cut off writing are removed at the agent's
// start once nothing has written them for this long; a job CUPS is writing
// now (however slowly) keeps its pieces.
inline constexpr std::chrono::minutes kStalePartialAge{5};

// A job opens only once CUPS has completed it: the backend writes a copy
// of what the queue's filters gave it, and only CUPS knows whether a
// filter died half-way. CUPS marks a job completed right after the backend
// ends, so a job CUPS is not through with is asked about again after a
// pause that starts short and doubles, up to the longest.
inline constexpr std::chrono::milliseconds kFirstCupsPause{250};
inline constexpr std::chrono::milliseconds kLongestCupsPause{30000};

// The exit code of `orvane-print-agent` when another agent of the same user
// already runs (a second graphical session, or the autostart entry and the
// user unit both): the running one opens every job, and the user unit takes
// this end as no failure.
inline constexpr int kAnotherAgentRuns = 4;

// Each front-end window takes the user's attention and memory: a burst of
// jobs opens a few at a time, the next once one of them ends (a NorvikUI
// start that hands its job to the open window ends at once; the window
// itself counts while it is open).
inline constexpr std::size_t kMostFrontEndsAtOnce = 3;

struct AgentSettings {
    std::string userFolder; // the user's spool folder, no trailing '/'
    std::string lumiouiProgram;
    std::string norvikuiProgram;
    // How long a job's pages may take to count; a job past it opens without
    // a page count (0).
    std::chrono::milliseconds pageCountTimeLimit = kPageCountTimeLimit;
    // How long a job whose front-end did not take it waits before it is
    // claimed again.
    std::chrono::milliseconds retryPause = kFrontEndRetryPause;
    // How long a Ghostscript started ahead waits for a document before it
    // is ended.
    std::chrono::milliseconds ghostscriptIdleLimit = PageCounter::kIdleLimit;
    // How long a count, or a front-end's start that has not settled, may
    // hold back the jobs after it.
    std::chrono::milliseconds holdBackLimit = kLongestHoldBack;
    // How many front-ends it started may run at a time.
    std::size_t mostFrontEndsAtOnce = kMostFrontEndsAtOnce;
    // How long CUPS may take to connect, and again to answer, when it is
    // asked about a job; a job it does not answer for opens as it came.
    std::chrono::milliseconds cupsPatience = kCupsJobPatience;
};

// The per-user agent of a graphical session: it starts the front-end of
// every job the backend leaves in the user's spool folder, once per job.
// Jobs are claimed oldest first and their pages counted on a few threads at
// once; each front-end starts once its count is known and the earlier jobs
// of the same front-end have started and settled, or once their counts (or
// the wait for their start to settle) have run past the hold-back limit, so
// that a document that takes long to count, or a front-end that is slow to
// take its job, never holds back the jobs after it for long. At most
// kMostFrontEndsAtOnce front-ends it started run at a time: the other jobs
// wait, in printing order, for one to end, and a backlog (more jobs waiting
// than may start now, as at a login after a night of printing) is told once. A start has
// settled once its job is in the front-end's window: each front-end is
// handed the write end of a pipe as its ready descriptor
// (kReadyDescriptorSetting) and closes it then, or ends; so two NorvikUI
// starts never race for the one window, which lists the jobs in the order
// they were printed.
// Jobs printed while no agent runs wait in the folder and are started when
// one does. One agent per user claims jobs: the holder of the spool folder's
// lock (LockSpoolFolder), which gives back the claims left by an agent that
// ended before it. Only jobs of the agent's own account are opened: a job
// written for another user name under the same uid (a new account given the
// uid of a deleted one) is removed unopened, and the user is told. A NorvikUI start that could not hand its
// job to the running NorvikUI (it ends with kNorvikNotHandedOver) leaves the job waiting: it is started again
// after a pause, and the user is told once. Whatever cannot reach the user (a job with no pages, a document
// gone, a front-end that cannot start, a job the backend could not deliver) is logged on stderr and shown as
// a desktop notification.
// Before a job is counted, CUPS is asked for the job its info file names
// (its id and uuid), on the counting thread: a job CUPS completed opens; one
// it has not finished waits (kFirstCupsPause, growing; the only timer
// while nothing else is due); one CUPS stopped, canceled or aborted (a
// filter may have cut it short) is removed unopened and the user is told.
// A job CUPS cannot vouch for (it does not answer in time, no longer knows
// the job, or has another job under that number now; an info file that
// names no uuid) opens as it came, and the log says why. Of the copies of
// one job CUPS printed again, only the last opens.
class SessionAgent {
public:
    explicit SessionAgent(AgentSettings settings);
    // Abandons the counts still running and gives their jobs back.
    ~SessionAgent();
    SessionAgent(const SessionAgent&) = delete;
    SessionAgent& operator=(const SessionAgent&) = delete;

    // Makes this the user's one agent: takes the spool folder's lock, gives
    // back the claims left by an agent that ended and removes the stale
    // pieces of jobs (kStalePartialAge). Taken once, held until the agent
    // goes.
    FolderLock TakeFolderLock();

    // Tells the user of undelivered jobs and starts every complete job
    // waiting now; returns once each of them was started or finished and
    // each NorvikUI start has said its window took its job, ended, or run
    // past kLongestHandOff, with how many front-ends were started. Starts nothing (0) unless this
    // agent holds the folder's lock or can take it.
    int StartWaitingJobs();

    enum class RunEnd {
        Stopped,          // `stop` was set
        SessionEnded,     // a descriptor of `sessionEnds` hung up
        AnotherAgentRuns, // the folder's lock is another agent's: this one claimed nothing
    };

    // Watches the folder until `stop` is set, starting jobs as they arrive,
    // asleep in between (see kUnwatchedRescan). `stopReadable` becomes
    // readable once `stop` is set (StopSignalDescriptor()); without one (-1)
    // the flag is looked at every kRescanWithoutWakeups. It ends too once a
    // descriptor of `sessionEnds` hangs up (the session's bus, its display),
    // and, claiming nothing, when another agent holds the folder's lock
    // (looked at once the folder exists). On its end, counts still running
    // are abandoned and their jobs given back, as are the jobs of NorvikUI
    // starts that have not said their window took them, to be started by
    // the next agent.
    RunEnd Run(const std::atomic<bool>& stop, int stopReadable, const std::vector<int>& sessionEnds = {});

    // Reaps the front-ends that have ended, settling the NorvikUI jobs whose
    // hand-off has ended; returns how many still run.
    std::size_t ReapEndedFrontEnds();

    // NorvikUI's exit code for "the print job was not handed over": no
    // running NorvikUI took it, and this start opened no window either.
    static constexpr int kNorvikNotHandedOver = 3;
    // The longest a NorvikUI start takes to hand its job over or give up
    // (its claim patience and the steps of one last try, with room to
    // spare); one still running after it is the first instance, with the
    // job in its window.
    static constexpr std::chrono::seconds kLongestHandOff{60};

    // Counting draws documents with Ghostscript: a few at once keep one
    // long document from holding the others without loading the machine.
    static constexpr std::size_t kMostCountsAtOnce = 3;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A front-end the agent started, until it is reaped; its end descriptor
    // (when the kernel gave one) wakes the agent.
    struct FollowedChild {
        int pid = -1;
        FileDescriptor end;
        std::string program; // the front-end it is
    };

    FollowedChild Follow(int pid, const std::string& program);
    std::optional<TimePoint> NextWake(TimePoint scannedAt, bool watching, bool stopWakes);
    void TellOfUndeliveredJobs();
    void ClaimWaitingJobs();
    bool IsOtherAccountsJob(const SpooledJob& job) const;
    void RemoveOtherAccountsJob(const SpooledJob& job);
    void TellOfOtherAccountsJobs(int removed);
    void TellOfBacklog(std::size_t arriving);
    std::size_t FrontEndsRunning() const;
    bool MayTakeAPlace(const SpooledJob& job) const;
    bool MayTryAgain(const SpooledJob& job);
    bool CupsLetsOpen(const SpooledJob& job);
    void WaitForCups(const SpooledJob& job);
    void ForgetCupsWait(const SpooledJob& job);
    void CountJobsInTurn();
    std::optional<int> CountForStart(const SpooledJob& job);
    void StartJobsInTurn();
    bool MayStartNow(const SpooledJob& job, std::uint64_t order, TimePoint now) const;
    std::optional<TimePoint> NextPassing() const;
    bool AllStartedOrDropped() const;
    bool AllHandOffsSaid() const;
    void WaitForTurnOrCount(std::unique_lock<std::mutex>& lock);
    void StartFrontEnd(const SpooledJob& job, int pages);
    void SettleStarts(TimePoint now);
    void WaitForNotStarted(const SpooledJob& job, const std::string& whyAndWhatNext);
    void SettleHandOffs(bool stopping);
    void DropJob(const SpooledJob& job, const std::string& why, const std::string& advice);
    void StopCounting();
    void Tell(const std::string& jobId, const std::string& summary, const std::string& body);
    const std::string& ProgramFor(const SpooledJob& job) const;

    AgentSettings settings_;
    // The name of the agent's own account; empty when it could not be
    // looked up, and then no job that names an account is opened (nor
    // removed) until it can.
    std::string ownAccount_;
    FileDescriptor folderLock_;
    DesktopNotifier notifier_;
    std::atomic<bool> abandon_{false};
    WakeSources wakeups_;
    // Keeps a Ghostscript ready for a document without page comments.
    PageCounter counter_;

    // Held while front-ends are picked and started, so that they start in
    // order whichever thread starts them.
    std::mutex starting_;
    std::mutex mutex_; // guards everything below; taken after starting_
    std::condition_variable changed_;
    // Jobs by the order they were claimed in, which is the order they arrived.
    struct ClaimedJob {
        std::uint64_t order = 0;
        SpooledJob job;
    };
    std::deque<ClaimedJob> queued_; // claimed, waiting for a counter
    std::size_t counting_ = 0;
    std::uint64_t nextOrder_ = 0;
    // The counts running, with the program their job is for and their start.
    struct RunningCount {
        std::string program;
        TimePoint started;
    };
    std::map<std::uint64_t, RunningCount> inCount_;
    // Counted jobs waiting for their turn to start, with their pages.
    struct Counted {
        SpooledJob job;
        int pages = 0;
    };
    std::map<std::uint64_t, Counted> counted_;
    // The user was told of the jobs waiting now; told again only once none
    // has waited.
    bool backlogTold_ = false;
    bool closing_ = false;
    std::vector<std::thread> counters_;
    int startedFrontEnds_ = 0;
    std::vector<FollowedChild> running_;
    // NorvikUI starts whose jobs stay claimed until it is known whether the
    // running NorvikUI took them.
    struct HandOff {
        FollowedChild child;
        SpooledJob job;
        TimePoint started;
        // A copy of the start's ready pipe's read end: hung up once
        // NorvikUI's window lists the job; invalid when none could be made.
        FileDescriptor ready;
    };
    std::vector<HandOff> handOffs_;
    // Front-end starts that hold back the next start of their front-end
    // until they settle (SettleStarts), in the order they started.
    struct UnsettledStart {
        std::string program;
        std::string jobId;
        FileDescriptor ready; // the ready pipe's read end; invalid when none could be made
        FileDescriptor end;   // readable once the start has ended
        TimePoint started;
    };
    std::vector<UnsettledStart> unsettled_;
    std::map<std::string, TimePoint> failedStarts_;
    // Jobs CUPS had not finished when it was asked, by their info files:
    // when to ask again, and the pause that led there.
    struct CupsWait {
        TimePoint due;
        std::chrono::milliseconds pause{0};
    };
    std::map<std::string, CupsWait> cupsWaits_;
};

} // namespace orvane
