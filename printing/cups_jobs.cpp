/*
 * Asks CUPS for a job's state and uuid, then judges from them what a delivered copy is worth.
 * AskCupsJob turns every failure into an answer with a reason, and JudgeCupsJob trusts the state
 * only when the uuid matches the recorded one. WhyUnverified goes through the same tests to name
 * the one that failed, so the two functions must change together.
 */
#include "printing/cups_jobs.h"

#include "printing/cups_connection.h"

namespace orvane {

namespace {

constexpr const char* kStateAttribute = "job-state";
constexpr const char* kUuidAttribute = "job-uuid";
constexpr const char* kJobsResource = "/jobs/";
// How often a wait for CUPS's answer looks whether it should end.
constexpr double kLookAtStopSeconds = 0.1;

// How long the answer may take, and what ends the wait before.
struct AnswerBudget {
    // A fixed instant, not a duration: the callback runs many times in one request and must not
    // restart the budget.
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* stop = nullptr;
};

// libcups calls this whenever a wait times out: 1 waits on, 0 gives up the request.
int KeepWaitingWithinBudget(http_t*, void* data) {
    const auto* budget = static_cast<const AnswerBudget*>(data);
    const bool stopped = budget->stop && budget->stop->load();
    return !stopped && std::chrono::steady_clock::now() < budget->deadline ? 1 : 0;
}

CupsJobAnswer NoAnswer(const std::string& why) {
    CupsJobAnswer answer;
    answer.error = why;
    return answer;
}

} // namespace

CupsJobAnswer AskCupsJob(const std::string& jobId, std::chrono::milliseconds patience,
                         const std::atomic<bool>* stop) {
    const CupsConnection http = ConnectToCups(patience, patience);
    if (!http) {
        return NoAnswer("the CUPS server does not answer");
    }
    // Outlives every wait of the request: it is on this frame with `http`.
    AnswerBudget budget{std::chrono::steady_clock::now() + patience, stop};
    // Replaces the timeout that ConnectToCups set. With a patience of 3000 ms the callback looks
    // about every 0.1 s, so a set `stop` is noticed within about that time. Without `stop`, the
    // longer single timeout stays.
    if (stop) {
        httpSetTimeout(http.get(), kLookAtStopSeconds, KeepWaitingWithinBudget, &budget);
    }
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/jobs/%s",
                     jobId.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const kAsked[] = {kStateAttribute, kUuidAttribute};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", std::size(kAsked),
                  nullptr, kAsked);
    // cupsDoRequest takes the request and frees it.
    const IppMessage response(cupsDoRequest(http.get(), request, kJobsResource));
    if (!response) {
        return NoAnswer(std::string("CUPS did not answer: ") + cupsLastErrorString());
    }
    const ipp_status_t status = ippGetStatusCode(response.get());
    // Tested before the general failure below, which would otherwise report a purged job as no
    // answer at all.
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
        CupsJobAnswer answer;
        answer.kind = CupsJobAnswer::Kind::NotKnown;
        return answer;
    }
    ipp_attribute_t* state = ippFindAttribute(response.get(), kStateAttribute, IPP_TAG_ENUM);
    // Statuses up to this one are IPP's successful ones. A success that lacks the state is no use
    // either and counts as no answer.
    if (status > IPP_STATUS_OK_CONFLICTING || !state) {
        return NoAnswer(std::string("CUPS did not tell the job's state: ") + ippErrorString(status));
    }
    CupsJobAnswer answer;
    answer.kind = CupsJobAnswer::Kind::Known;
    answer.state = ippGetInteger(state, 0);
    // The uuid may be absent: the answer is still Known, but its empty uuid can match no recorded
    // one, so the verdict is Unverified.
    if (ipp_attribute_t* uuid = ippFindAttribute(response.get(), kUuidAttribute, IPP_TAG_URI)) {
        answer.uuid = ippGetString(uuid, 0, nullptr);
    }
    return answer;
}

CupsJobVerdict JudgeCupsJob(const CupsJobAnswer& answer, const std::string& recordedUuid) {
    // Without a recorded uuid, a job of that id may be another one: CUPS
    // numbers its jobs anew when its state is reset.
    if (recordedUuid.empty() || answer.kind != CupsJobAnswer::Kind::Known || answer.uuid != recordedUuid) {
        return CupsJobVerdict::Unverified;
    }
    switch (answer.state) {
    case IPP_JSTATE_COMPLETED:
        return CupsJobVerdict::Finished;
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_PROCESSING:
        return CupsJobVerdict::Unfinished;
    case IPP_JSTATE_STOPPED:
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
        return CupsJobVerdict::NotPrinted;
    // A state outside the listed ones, such as the default 0, proves nothing about the copy.
    default:
        return CupsJobVerdict::Unverified;
    }
}

// Meant for answers that JudgeCupsJob left Unverified; for any other, the last line would call a
// known state unknown.
std::string WhyUnverified(const CupsJobAnswer& answer, const std::string& recordedUuid) {
    if (recordedUuid.empty()) {
        return "its info file names no CUPS job";
    }
    switch (answer.kind) {
    case CupsJobAnswer::Kind::NoAnswer:
        return answer.error;
    case CupsJobAnswer::Kind::NotKnown:
        return "CUPS no longer knows the job";
    case CupsJobAnswer::Kind::Known:
        break;
    }
    // Told apart from a differing uuid, since an empty one does not show that the number was
    // reused.
    if (answer.uuid.empty()) {
        return "CUPS did not tell the job's uuid";
    }
    if (answer.uuid != recordedUuid) {
        return "CUPS's job of that number is another one now";
    }
    return "CUPS tells an unknown state " + std::to_string(answer.state);
}

} // namespace orvane
