#pragma once

#include "faxservice/sendfax_arguments.h"
#include "faxservice/sendfax_reply.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvane {

class FolderWatch;

struct FaxServiceSettings {
    std::string baseFolder; // NorvikUI's base folder, with a trailing '/'
    SendfaxSetup sendfax;   // the program and the HylaFAX server
    std::string faxstatProgram;
    std::string sendfaxHome; // HOME for sendfax: no user's ~/.hylarc may change the jobs
    int retrySeconds = 60;   // how soon a job whose server was unavailable is tried again
    int followSeconds = 30;  // how often HylaFAX's queues are read while a queued fax is not finished
    // How long a job may wait for its server before the user is told.
    int waitNoticeSeconds = 5 * 60;
    // Tells the user (a desktop notification) how a job ended or that it
    // waits; may be empty.
    std::function<void(const std::string& summary, const std::string& body)> notify = nullptr;
    // The HylaFAX user name the client programs log in as (empty: the login
    // name of the uid); a password the server asks for comes from the
    // Secret Service (hylafax_login.h).
    std::string faxUser = {};
};

// Hands every job that NorvikUI's Send leaves in the outbox to HylaFAX with
// sendfax, oldest first, and moves it to the done folder with its outcome.
//
// In the job folder:
//   submissions.tsv  one line per destination as it is settled, written
//                    before the next call: "<n>\tqueued\t<number>\t<job>\t<group>"
//                    or "<n>\trefused\t<number>\t<reason>" (n counts from 1);
//                    and before each sendfax call "<n>\tcalling\t<tag>\t<n>,<n>..."
//                    with the job tag it gives HylaFAX and its destinations;
//                    when the job moves to the done folder with a queued fax,
//                    "-\tfollowed\t..."; and as each queued fax ends,
//                    "<n>\tended\t<sent|failed|unknown>\t<HylaFAX's reason>"
//   outcome.txt      what became of the job, for people
// A job whose server cannot be reached stays in the outbox and is tried
// again later for the destinations not yet settled, so none is sent twice.
// Only an answer that names a destination as refused settles it as refused;
// any other sendfax failure may pass: the job waits, twice as long after
// each failure, and is tried again until its kill time, when what is still
// open is refused. No sendfax call is made for a job whose record cannot be
// written.
// A call whose answer was never recorded (the service ended meanwhile) is
// settled from HylaFAX's queues (faxstat), by its job tag, before anything
// is sent again.
// A queued fax is followed in HylaFAX's queues until HylaFAX is finished
// with it (sent, failed, removed, its kill time reached); how it ended is
// recorded in the job's record and outcome, and the user is told.
class FaxJobService {
public:
    explicit FaxJobService(FaxServiceSettings settings);

    // Submits the jobs waiting now; returns how many were finished (moved to
    // the done folder). A job whose server is unavailable ends the round.
    int SubmitWaitingJobs();

    // Reads HylaFAX's queues once and records how each followed fax that
    // HylaFAX is finished with ended; returns how many ended. The jobs in
    // the done folder with an unfinished fax are followed.
    int FollowQueuedFaxes();

    // Watches the outbox until `stop` is set, submitting jobs as they arrive
    // and trying again every retrySeconds while the server is unavailable;
    // follows the queued faxes every followSeconds.
    void Run(const std::atomic<bool>& stop);

    std::string OutboxFolder() const;
    std::string DoneFolder() const;

private:
    // ServerUnavailable ends the round (the other jobs go to the same server);
    // Stopped (its record cannot be written, or it cannot be moved to the
    // done folder) leaves the job for after the pause and lets the others go on.
    enum class Progress { Finished, ServerUnavailable, Stopped };
    Progress Submit(const std::string& jobName);
    Progress WaitAfterFailure(const std::string& folder, const std::string& jobName,
                              const std::string& failure);
    static bool PastKillTime(const std::string& jobName, const SendfaxSchedule& schedule);
    static void WaitForJobsOrStop(FolderWatch& watch, const std::atomic<bool>& stop,
                                  std::chrono::milliseconds patience);
    // The job's name in the done folder, or "" when it could not be moved.
    std::string MoveToDone(const std::string& folder, const std::string& jobName) const;
    int FollowJob(const std::string& doneName, const std::vector<ListedFax>& listed, bool& open);
    void NoteWaiting(const std::string& jobName, const std::string& reason);
    void Notify(const std::string& summary, const std::string& body) const;
    std::string FollowHome() const;

    FaxServiceSettings settings_;
    bool serverUnavailable_ = false; // a job of the last round waits: pause before the next
    // Jobs whose sendfax failed in a way that may pass, by name.
    struct Retry {
        int failures = 0;
        std::chrono::steady_clock::time_point nextTry;
    };
    std::map<std::string, Retry> retries_;
    // Jobs in the done folder with a queued fax that has not ended, by
    // name there; read from the folder at the first follow.
    std::set<std::string> followed_;
    bool followedRead_ = false;
    std::chrono::steady_clock::time_point nextFollow_{};
    // How often in a row a followed HylaFAX job was missing from the
    // listing, by job name and place: a job being rewritten can be out of
    // sight for a moment.
    std::map<std::pair<std::string, std::size_t>, int> unlisted_;
    // Since when each waiting job waits for its server, and whether the user
    // was told.
    std::map<std::string, std::chrono::steady_clock::time_point> waitingSince_;
    std::set<std::string> waitTold_;
};

} // namespace orvane
