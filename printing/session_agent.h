#pragma once

#include "platform/desktop_notification.h"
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
};

// The per-user agent of a graphical session: it starts the front-end of
// every job the backend leaves in the user's spool folder, once per job.
// Jobs are claimed oldest first and their pages counted on a few threads at
// once; each front-end starts once its count is known and the earlier jobs
// of the same front-end have started and settled, or once their counts (or
// the wait for their start to settle) have run past the hold-back limit, so
// that a document that takes long to count, or a front-end that is slow to
// take its job, never holds back the jobs after it for long. A start has
// settled once its job is in the front-end's window: each front-end is
// handed the write end of a pipe as its ready descriptor
// (kReadyDescriptorSetting) and closes it then, or ends; so two NorvikUI
// starts never race for the one window, which lists the jobs in the order
// they were printed.
// Jobs printed while no agent runs wait in the folder and are started when
// one does. A NorvikUI start that could not hand its job to the running
// NorvikUI (it ends with kNorvikNotHandedOver) leaves the job waiting: it
// is started again after a pause, and the user is told once. Whatever
// cannot reach the user (a job with no pages, a document gone, a front-end
// that cannot start, a job the backend could not deliver) is logged on
// stderr and shown as a desktop notification.
class SessionAgent {
public:
    explicit SessionAgent(AgentSettings settings);
    // Abandons the counts still running and gives their jobs back.
    ~SessionAgent();
    SessionAgent(const SessionAgent&) = delete;
    SessionAgent& operator=(const SessionAgent&) = delete;

    // Tells the user of undelivered jobs and starts every complete job
    // waiting now; returns once each of them was started or finished, with
    // how many front-ends were started.
    int StartWaitingJobs();

    // Watches the folder until `stop` is set, starting jobs as they arrive,
    // asleep in between (see kUnwatchedRescan). `stopReadable` becomes
    // readable once `stop` is set (StopSignalDescriptor()); without one (-1)
    // the flag is looked at every kRescanWithoutWakeups. On stop, counts
    // still running are abandoned and their jobs given back, to be started
    // by the next agent.
    void Run(const std::atomic<bool>& stop, int stopReadable);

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
    };

    FollowedChild Follow(int pid);
    std::optional<TimePoint> NextWake(TimePoint scannedAt, bool watching, bool stopWakes);
    void TellOfUndeliveredJobs();
    void ClaimWaitingJobs();
    bool MayTryAgain(const SpooledJob& job);
    void CountJobsInTurn();
    std::optional<int> CountForStart(const SpooledJob& job);
    void StartJobsInTurn();
    bool MayStartNow(const SpooledJob& job, std::uint64_t order, TimePoint now) const;
    std::optional<TimePoint> NextPassing() const;
    bool AllStartedOrDropped() const;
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
};

} // namespace orvane
