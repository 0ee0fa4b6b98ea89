#pragma once

#include <string>

namespace orvane {

// The one operation policy under which CUPS vouches for the user a job
// names: it takes a job only from a user it has authenticated (on the
// machine's own socket, the peer the kernel names).
inline constexpr const char* kVouchingPolicy = "authenticated";

// What the local CUPS server says of a queue's operation policy.
struct QueuePolicy {
    bool answered = false;
    std::string policy; // "printer-op-policy", when answered
    std::string error;  // why not, when not
};

// Asks the CUPS server of this process (CUPS_SERVER, else the system's) for
// the queue's "printer-op-policy", bounded in time.
QueuePolicy AskQueuePolicy(const std::string& queue);

// The message for the administrator when the policy does not vouch for the
// user a job names.
std::string UnvouchedPolicyMessage(const std::string& queue, const std::string& policy);

} // namespace orvane
