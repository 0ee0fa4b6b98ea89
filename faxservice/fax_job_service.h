#pragma once

#include "faxservice/round_notices.h"
#include "faxservice/sendfax_arguments.h"
#include "faxservice/sendfax_reply.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

struct FaxServiceSettings {
    std::string baseFolder; // NorvikUI's base folder, with a trailing '/'
    SendfaxSetup sendfax;   // the program and the HylaFAX server
    std::string faxstatProgram;
    std::string sendfaxHome; // HOME for sendfax: no user's ~/.hylarc may change the jobs
    // The first pause after a job could not be handed over (its server away,
    // a failure that may pass); each further one doubles, up to
    // kLongestWaitPause, and none runs past the job's kill time.
    int retrySeconds = 60;
    int followSeconds = 30; // how often HylaFAX's queues are read while a queued fax is not finished
    // How long a job may wait before the user is told.
    int waitNoticeSeconds = 5 * 60;
    // Tells the user (a desktop notification); may be empty. A round of the
    // service tells at most once.
    std::function<void(const std::string& summary, const std::string& body)> notify = nullptr;
    // The HylaFAX user name the client programs log in as (empty: the login
    // name of the uid); a password the server asks for comes from the
    // Secret Service (hylafax_login.h).
    std::string faxUser = {};
    // How long one sendfax call may take before it is stopped, for its
    // documents' upload, as a base and an allowance per megabyte.
    std::chrono::milliseconds sendfaxBaseTime = std::chrono::minutes(10);
    std::chrono::milliseconds sendfaxTimePerMegabyte = std::chrono::minutes(2);
};

// The longest pause between two tries of a waiting job.
inline constexpr std::chrono::seconds kLongestWaitPause = std::chrono::minutes(15);

// Hands every job that NorvikUI's Send leaves in the outbox to HylaFAX with
// sendfax, oldest first, and moves it to the done folder with its outcome.
// The job folder keeps its record (job_submissions.h) and outcome.txt, what
// became of the job for people.
//
// - Nothing is sent twice. Each step is on record before the next is
//   taken; a job whose record cannot be written is held (and the user told)
//   until it can be. A sendfax call whose answer is not on record (the
//   service ended meanwhile) is looked up by its job tag in the server's
//   send and done queues; when HylaFAX holds nothing of it, its numbers are
//   sent again only if the service itself stopped that call, else they end
//   as "may have been sent" and the user is told.
// - Nothing is sent late. A job is handed to HylaFAX only before its kill
//   time (its time to send, or when it was handed over if later, plus its
//   Keep Trying span), and HylaFAX gets what is left of that span. Whatever
//   still waits then (server away, keyring locked, sendfax cut short...)
//   ends as expired.
// - Only an answer that names a destination as refused settles it as
//   refused; any other failure may pass: the job waits, the pause growing
//   after each try.
// - A queued fax is followed in its own server's queues (by job id and job
//   tag) until HylaFAX is finished with it; how it ended is recorded and
//   told.
// - The user is told at most once per round, and of a wait once per job.
class FaxJobService {
public:
    explicit FaxJobService(FaxServiceSettings settings);

    // Submits the jobs waiting now; returns how many were finished (moved to
    // the done folder). Tells the user of what happened.
    int SubmitWaitingJobs();

    // Reads HylaFAX's queues once and records how each followed fax that
    // HylaFAX is finished with ended; returns how many ended. The jobs in
    // the done folder with an unfinished fax are followed. Tells the user of
    // what happened.
    int FollowQueuedFaxes();

    // Watches the outbox until `stop` is set (the wait also ends when
    // `stopDescriptor` becomes readable), submitting jobs as they arrive;
    // wakes otherwise only for a waiting job's next try, its kill time or
    // its wait notice, and every followSeconds while a fax is followed.
    // A sendfax or faxstat that runs when `stop` is set is stopped.
    void Run(const std::atomic<bool>& stop, int stopDescriptor = -1);

    std::string OutboxFolder() const;
    std::string DoneFolder() const;

    // Says in the log, once, when the HylaFAX login sends a stored password
    // to a server off this machine: the protocol carries it in clear.
    void WarnOfClearPassword() const;

private:
    struct Wait {
        std::string cause;        // for people: "the HylaFAX server h cannot be reached"
        bool wholeServer = false; // every job to this server waits alike
    };
    // Finished: in the done folder. Waits: tried again after its pause.
    // Held: its record or its move cannot be written; tried again after a
    // pause. Stopping: the service was asked to end.
    enum class Progress { Finished, Waits, Held, Stopping };
    // The queues of each server, nullopt where they could not be read.
    using Listings = std::map<std::string, std::optional<std::vector<ListedFax>>>;

    int SubmitJobs();
    void ForgetJobsNotIn(const std::vector<std::string>& jobs);
    int FollowFaxes();
    void Tell();
    Progress Submit(const std::string& jobName, const Wait* serverWait);
    Progress WaitFor(const std::string& jobName, const Wait& wait, std::time_t killTime);
    // Why a job is held: its record cannot be written, or it cannot be moved.
    enum class HoldKind { Record, Move };
    Progress Hold(const std::string& jobName, HoldKind kind, const std::string& why);
    void NoteWaiting(const std::string& folder, const std::string& jobName, const std::string& cause,
                     std::time_t killTime);
    // The job's name in the done folder, or "" when it could not be moved.
    std::string MoveToDone(const std::string& folder, const std::string& jobName) const;
    int FollowJob(const std::string& folder, const Listings& listings, bool& open);
    std::chrono::steady_clock::time_point NextWork() const;
    std::string FollowHome() const;

    FaxServiceSettings settings_;
    const std::atomic<bool>* stop_ = nullptr;
    // A pause and what it is for: of one job, or of every job while the
    // server is away.
    struct Pause {
        int tries = 0;
        std::chrono::steady_clock::time_point until;
        std::string cause;
    };
    // Starts the pause's next, longer, span; it ends by `killTime` at the latest.
    void PauseAfter(Pause& pause, std::time_t killTime) const;
    std::map<std::string, Pause> paused_; // waiting or held jobs, by name
    std::optional<Pause> serverAway_;     // while set, no job goes to the server
    // Jobs with a queued fax that has not ended, by folder (in the done
    // folder, or in the outbox while it cannot be moved); read from the done
    // folder at the first follow.
    std::set<std::string> followed_;
    bool followedRead_ = false;
    std::chrono::steady_clock::time_point nextFollow_{};
    // How often in a row a followed HylaFAX job was missing from the
    // listing, by job folder and place: a job being rewritten can be out of
    // sight for a moment.
    std::map<std::pair<std::string, std::size_t>, int> unlisted_;
    // Every job that waits, by name: since when, its kill time (when it
    // ends as expired), and whether the user was told.
    struct WaitingJob {
        std::chrono::steady_clock::time_point since{};
        std::time_t killTime = 0;
        bool told = false;
    };
    std::map<std::string, WaitingJob> waiting_;
    std::chrono::steady_clock::time_point roundStart_{};
    std::set<std::pair<std::string, HoldKind>> heldTold_; // held jobs the user was told of, and why
    bool serverReached_ = false; // a client program of this job's look reached the server
    RoundNotices notices_;
};

} // namespace orvane
