#pragma once

#include "faxservice/sendfax_arguments.h"

#include <atomic>
#include <chrono>
#include <map>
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
//                    with the job tag it gives HylaFAX and its destinations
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
class FaxJobService {
public:
    explicit FaxJobService(FaxServiceSettings settings);

    // Submits the jobs waiting now; returns how many were finished (moved to
    // the done folder). A job whose server is unavailable ends the round.
    int SubmitWaitingJobs();

    // Watches the outbox until `stop` is set, submitting jobs as they arrive
    // and trying again every retrySeconds while the server is unavailable.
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
    bool MoveToDone(const std::string& folder, const std::string& jobName) const;

    FaxServiceSettings settings_;
    bool serverUnavailable_ = false; // a job of the last round waits: pause before the next
    // Jobs whose sendfax failed in a way that may pass, by name.
    struct Retry {
        int failures = 0;
        std::chrono::steady_clock::time_point nextTry;
    };
    std::map<std::string, Retry> retries_;
};

} // namespace orvane
