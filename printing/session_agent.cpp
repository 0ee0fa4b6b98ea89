#include "session_agent.h"

#include "platform/file_descriptor.h"
#include "platform/process_runner.h"
#include "printing/page_count.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr int kRescanMilliseconds = 1000;
constexpr std::uint32_t kFolderEvents = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::size_t kEventBufferSize = 16 * 1024;

// Reads every queued event; true when the watched folder itself went away.
bool DrainEvents(int inotify) {
    alignas(inotify_event) char buffer[kEventBufferSize];
    bool folderGone = false;
    for (;;) {
        const ssize_t got = read(inotify, buffer, sizeof buffer);
        if (got <= 0) {
            return folderGone;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            folderGone = folderGone || (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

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
    const FileDescriptor inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    int watch = -1;
    ReleaseLeftClaims(settings_.userFolder);
    while (!stop) {
        if (watch < 0 && inotify.valid()) {
            // Watch before scanning, so that a job arriving in between is seen.
            watch = inotify_add_watch(inotify.get(), settings_.userFolder.c_str(), kFolderEvents);
        }
        StartWaitingJobs();
        ReapEndedFrontEnds();
        pollfd waiting{inotify.get(), POLLIN, 0};
        if (poll(&waiting, inotify.valid() ? 1 : 0, kRescanMilliseconds) > 0 && DrainEvents(inotify.get())) {
            inotify_rm_watch(inotify.get(), watch);
            watch = -1;
        }
    }
}

} // namespace orvane
