#pragma once

#include "reply.h"
#include "service_options.h"
#include "stop_signal.h"

#include <httplib.h>

namespace orvane::service {

// The misbehaviour asked for on the command line, so that clients can be
// tried against slow, broken, oversized and trickled replies.
class FaultPlan {
public:
    FaultPlan(const ServiceOptions& options, StopSignal& stop);

    bool AppliesTo(const httplib::Request& request) const;
    // True when the request is to fail as if the service broke while
    // handling it; such a request must leave nothing behind.
    bool FailsWithServerError(const httplib::Request& request) const {
        return http500_ && AppliesTo(request);
    }

    // Puts `reply` into `response`, changed by every fault that applies.
    void Deliver(const httplib::Request& request, Reply reply, httplib::Response& response) const;

private:
    void HoldUntilReleased() const;

    int delayMs_;
    std::string holdUntilFile_;
    bool cutReply_;
    std::optional<std::size_t> oversizeBytes_;
    bool http500_;
    std::size_t chunkBytes_;
    std::string pathPrefix_;
    StopSignal& stop_;
};

} // namespace orvane::service
