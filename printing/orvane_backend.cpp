// The CUPS backend of the Orvane and Norvik printers (scheme "orvane"): CUPS
// runs it as root for every job, and it hands the job to the user who
// printed it by writing it into that user's spool folder, where the user's
// session agent picks it up.
//
//   orvane                                      lists the two devices
//   orvane job user title copies options [file] (DEVICE_URI=orvane:/lumioui
//                                               or orvane:/norvikui) spools
//                                               the file, or standard input
#include "printing/backend_request.h"
#include "printing/cups_jobs.h"
#include "printing/job_spool.h"
#include "printing/queue_policy.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exit codes CUPS gives a meaning to. A failed job is aborted when the
// queue's error policy says so (orvane-printers sets "abort-job"), so that
// its state says it failed and later jobs go on.
constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;
constexpr int kBackendCancel = 5;
constexpr int kBackendRetry = 6;
constexpr mode_t kSpoolRootMode = 0755;

void ListDevices() {
    for (const auto& device : orvane::kBackendDevices) {
        std::printf("direct %s \"%s\" \"%s\"\n", device.uri, device.model, device.description);
    }
}

// The root of the spool: made when missing, root's own and written by nobody
// else, or no job goes into it.
bool SpoolRootIsSafe(const std::string& root) {
    // Whatever the umask: users must reach their own folders below it.
    if (mkdir(root.c_str(), kSpoolRootMode) == 0) {
        chmod(root.c_str(), kSpoolRootMode);
    }
    struct stat info {};
    return lstat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// What the backend is given: CUPS names the document's type after its
// filters as FINAL_CONTENT_TYPE, and the type as printed as CONTENT_TYPE.
const char* DeliveredContentType() {
    const char* final = std::getenv("FINAL_CONTENT_TYPE");
    return final && *final ? final : std::getenv("CONTENT_TYPE");
}

// CUPS names the queue of the job it runs the backend for. The user name
// the job carries is the user's own only while the queue's policy makes
// CUPS authenticate who prints: a queue set back to another policy (by
// hand, or by an upgrade while CUPS was away) delivers nothing until it is
// mended. Run by hand, outside CUPS, there is no queue to ask about.
int CheckQueueVouchesForUser() {
    const char* queue = std::getenv("PRINTER");
    if (!queue || !*queue) {
        return kBackendOk;
    }
    const orvane::QueuePolicy policy = orvane::AskQueuePolicy(queue);
    if (!policy.answered) {
        std::fprintf(stderr, "ERROR: %s; the job is tried again later\n", policy.error.c_str());
        return kBackendRetry;
    }
    if (policy.policy != orvane::kVouchingPolicy) {
        std::fprintf(stderr, "ERROR: %s\n", orvane::UnvouchedPolicyMessage(queue, policy.policy).c_str());
        return kBackendCancel;
    }
    return kBackendOk;
}

// The uuid CUPS gave the job, which the agent compares with CUPS's job of
// that id before it opens the copy; "" when CUPS does not tell it in time
// (the agent then opens the copy without asking), or when the backend runs
// by hand, outside CUPS.
std::string AskJobUuid(const std::string& jobId) {
    const char* queue = std::getenv("PRINTER");
    if (!queue || !*queue) {
        return {};
    }
    using Kind = orvane::CupsJobAnswer::Kind;
    const orvane::CupsJobAnswer answer = orvane::AskCupsJob(jobId);
    if (answer.uuid.empty()) {
        const std::string why = answer.kind == Kind::NoAnswer   ? answer.error
                                : answer.kind == Kind::NotKnown ? "it does not know the job"
                                                                : "its answer names none";
        std::fprintf(stderr, "INFO: CUPS did not tell the job's uuid (%s); the copy names none\n",
                     why.c_str());
    }
    return answer.uuid;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        ListDevices();
        return kBackendOk;
    }
    auto request = orvane::ReadBackendRequest(argc, argv, std::getenv("DEVICE_URI"), DeliveredContentType(),
                                              std::getenv("ORVANE_SPOOL_ROOT"));
    if (!request.error.empty()) {
        std::fprintf(stderr, "ERROR: %s\n", request.error.c_str());
        return kBackendCancel;
    }
    if (const int refused = CheckQueueVouchesForUser(); refused != kBackendOk) {
        return refused;
    }
    if (!SpoolRootIsSafe(request.spool.spoolRoot)) {
        std::fprintf(stderr, "ERROR: the spool folder %s is not root's own\n",
                     request.spool.spoolRoot.c_str());
        return kBackendRetry;
    }
    const int input = request.file.empty() ? STDIN_FILENO : open(request.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        std::fprintf(stderr, "ERROR: the job's file cannot be read\n");
        return kBackendCancel;
    }
    request.spool.jobUuid = AskJobUuid(request.spool.jobId);
    const orvane::SpoolOutcome outcome = orvane::SpoolJobForUser(request.spool, input);
    if (!outcome.delivered) {
        std::fprintf(stderr, "ERROR: %s\n", outcome.error.c_str());
        if (outcome.documentEmpty) {
            return kBackendFailed;
        }
        return outcome.retry ? kBackendRetry : kBackendCancel;
    }
    std::fprintf(stderr, "INFO: handed to %s\n", request.spool.program.c_str());
    return kBackendOk;
}
