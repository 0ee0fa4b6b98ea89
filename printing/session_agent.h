#pragma once

#include "printing/spooled_jobs.h"

#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace orvane {

struct AgentSettings {
    std::string userFolder; // the user's spool folder, no trailing '/'
    std::string lumiouiProgram;
    std::string norvikuiProgram;
};

// The per-user agent of a graphical session: it starts the front-end of
// every job the backend leaves in the user's spool folder, once per job,
// oldest first. Jobs printed while no agent runs wait in the folder and are
// started when one does.
class SessionAgent {
public:
    explicit SessionAgent(AgentSettings settings);

    // Starts every complete job waiting now; returns how many were started.
    int StartWaitingJobs();

    // Watches the folder until `stop` is set, starting jobs as they arrive.
    // A folder that does not exist yet (no job was ever printed) is looked
    // for again every second.
    void Run(const std::atomic<bool>& stop);

    // Reaps the front-ends that have ended; returns how many still run.
    std::size_t ReapEndedFrontEnds();

private:
    bool StartJob(const SpooledJob& job);
    const std::string& ProgramFor(const SpooledJob& job) const;

    AgentSettings settings_;
    std::vector<int> running_;
    std::set<std::string> reportedFailures_;
};

} // namespace orvane
