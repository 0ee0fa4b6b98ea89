#pragma once

#include "fault_plan.h"
#include "fax_outbox.h"
#include "fixture_store.h"
#include "request_log.h"

#include <httplib.h>

namespace orvane::service {

struct ServiceContext {
    const FixtureStore& fixtures;
    FaxOutbox& outbox;
    const FaultPlan& faults;
    // nullptr when no request log was asked for.
    RequestLog* requestLog = nullptr;
};

// Registers every operation of the service on `server`; `context` must
// outlive it.
void InstallRoutes(httplib::Server& server, const ServiceContext& context);

} // namespace orvane::service
