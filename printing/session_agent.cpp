#include "session_agent.h"

#include "platform/folder_watch.h"
#include "platform/job_file.h"
#include "platform/process_runner.h"
#include "printing/page_count.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr int kRescanMilliseconds = 1000;
} // namespace

SessionAgent::SessionAgent(AgentSettings settings) : settings_(std::move(settings)) {}

const std::string& SessionAgent::ProgramFor(const SpooledJob& job) const {
    return job.program == "norvikui" ? settings_.norvikuiProgram : settings_.lumiouiProgram;
}

bool SessionAgent::StartJob(const SpooledJob& job) {
    if (!ClaimJob(job)) {
        return false; // another agent of this user took it
    }
    if (!IsRegularFile(job.dataPath)) {
        // Removed by hand after it was spooled: nothing is left to open.
        FinishClaim(job);
        std::fprintf(stderr, "orvane-print-agent: job %s: its document is gone\n", job.jobId.c_str());
        return false;
    }
    const std::vector<std::string> command =
        FrontEndCommandLine(job, CountPages(job.dataPath), ProgramFor(job));
    const StartedProcess started = StartProcess(command);
    if (started.pid <= 0) {
        ReleaseClaim(job);
        if (reportedFailures_.insert(job.infoPath).second) {
            std::fprintf(stderr, "orvane-print-agent: job %s: %s cannot be started: %s\n", job.jobId.c_str(),
                         command.front().c_str(), std::strerror(started.startError));
        }
        return false;
    }
    FinishClaim(job);
    running_.push_back(started.pid);
    std::fprintf(stderr, "orvane-print-agent: job %s started %s\n", job.jobId.c_str(), job.program.c_str());
    return true;
}

int SessionAgent::StartWaitingJobs() {
    int started = 0;
    for (const SpooledJob& job : ListSpooledJobs(settings_.userFolder)) {
        started += StartJob(job) ? 1 : 0;
    }
    return started;
}

std::size_t SessionAgent::ReapEndedFrontEnds() {
    std::erase_if(running_, [](int pid) { return ReapIfEnded(pid); });
    return running_.size();
}

void SessionAgent::Run(const std::atomic<bool>& stop) {
    FolderWatch watch(settings_.userFolder);
    ReleaseLeftClaims(settings_.userFolder);
    while (!stop) {
        watch.Arm();
        StartWaitingJobs();
        ReapEndedFrontEnds();
        watch.Wait(kRescanMilliseconds);
    }
}

} // namespace orvane
