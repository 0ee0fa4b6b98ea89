/*
 * Asks CUPS over IPP for one queue's operation policy, and words the administrator's message for a
 * policy that does not vouch for users. A failed question comes back as an error text in the
 * answer, apart from any policy.
 */
#include "printing/queue_policy.h"

#include "printing/cups_connection.h"

namespace orvane {

namespace {

constexpr std::chrono::milliseconds kConnectPatience{10000};
constexpr std::chrono::milliseconds kAnswerPatience{30000};
constexpr const char* kPolicyAttribute = "printer-op-policy";
constexpr const char* kMendingCommand = "sudo orvane-printers add";

} // namespace

QueuePolicy AskQueuePolicy(const std::string& queue) {
    QueuePolicy answer;
    const CupsConnection http = ConnectToCups(kConnectPatience, kAnswerPatience);
    if (!http) {
        answer.error = "the CUPS server does not answer";
        return answer;
    }
    char uri[HTTP_MAX_URI];
    // The queue name goes through the URI encoder, so a space in it becomes %20; port 0 leaves the
    // port out. The host here only names the printer: the request travels over the connection
    // opened above.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 kPolicyAttribute);
    // cupsDoRequest takes the request and frees it.
    const IppMessage response(cupsDoRequest(http.get(), request, "/"));
    // Statuses up to this one are successes, including those that report ignored or conflicting
    // attributes.
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
        answer.error = std::string("CUPS did not tell the queue's policy: ") + cupsLastErrorString();
        return answer;
    }
    // The zero tag matches the attribute whatever its value type.
    ipp_attribute_t* policy = ippFindAttribute(response.get(), kPolicyAttribute, IPP_TAG_ZERO);
    if (!policy) {
        answer.error = "CUPS's answer names no policy for the queue";
        return answer;
    }
    // Set only here, so every earlier return leaves it false with the error filled in.
    answer.answered = true;
    answer.policy = ippGetString(policy, 0, nullptr);
    return answer;
}

// Does not compare the policy itself; that is left to the caller.
std::string UnvouchedPolicyMessage(const std::string& queue, const std::string& policy) {
    return "the queue " + queue + " has the operation policy \"" + policy +
           "\", under which a job may name " +
           "any user; no job is handed to a user's session until the queue has the policy \"" +
           kVouchingPolicy + "\" again: " + kMendingCommand;
}

} // namespace orvane
