// The substitute cloud fax service: the operations the programs call, served
// over HTTPS on 127.0.0.1 from a folder of demo data, with faults on request.

#include "api_routes.h"
#include "fault_plan.h"
#include "fax_outbox.h"
#include "fixture_store.h"
#include "request_log.h"
#include "service_options.h"
#include "stop_signal.h"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace orvane::service;

constexpr const char* kHost = "127.0.0.1";
// Bounds how long an idle kept-alive connection can hold up a stop.
constexpr time_t kKeepAliveSeconds = 2;
// Enough for several slow (delayed) requests at once.
constexpr std::size_t kWorkerThreads = 16;
constexpr auto kStopRetryPause = std::chrono::milliseconds(5);
constexpr int kExitBadArguments = 2;
constexpr int kExitFailure = 1;

// SO_REUSEADDR only: with SO_REUSEPORT (httplib's default) a second service on
// a fixed port would silently share it instead of failing.
void ReuseAddressOnly(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Binds to the asked port, or to a free one for port 0; -1 on failure.
int Bind(httplib::Server& server, int port) {
    if (port == 0) {
        return server.bind_to_any_port(kHost);
    }
    return server.bind_to_port(kHost, port) ? port : -1;
}

// Waits for SIGTERM or SIGINT, then stops the server. The server may not be
// accepting yet when the signal comes, so the stop is repeated until it is.
void StopOnSignal(httplib::Server& server, StopSignal& stop, const std::atomic<bool>& finished) {
    const sigset_t signals = StopSignals();
    int received = 0;
    sigwait(&signals, &received);
    stop.Trigger();
    while (!finished) {
        if (server.is_running()) {
            server.stop();
            return;
        }
        std::this_thread::sleep_for(kStopRetryPause);
    }
}

int Serve(const ServiceOptions& options) {
    const FixtureStore fixtures = FixtureStore::Load(options.fixturesDir);
    FaxOutbox outbox(options.outboxDir);
    std::unique_ptr<RequestLog> requestLog;
    if (!options.requestLogFile.empty()) {
        requestLog = std::make_unique<RequestLog>(options.requestLogFile);
    }
    StopSignal stop;
    const FaultPlan faults(options, stop);

    httplib::SSLServer server(options.certificateFile.c_str(), options.keyFile.c_str());
    if (!server.is_valid()) {
        std::cerr << "orvane-fax-service: cannot use the certificate " << options.certificateFile
                  << " and key " << options.keyFile << "\n";
        return kExitFailure;
    }
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_socket_options(ReuseAddressOnly);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    // Small trickled chunks must leave at once rather than wait for an ACK.
    server.set_tcp_nodelay(true);
    const ServiceContext context{fixtures, outbox, faults, requestLog.get()};
    InstallRoutes(server, context);

    const int port = Bind(server, options.port);
    if (port < 0) {
        std::cerr << "orvane-fax-service: cannot listen on " << kHost << ":" << options.port << "\n";
        return kExitFailure;
    }
    std::printf("listening on %s:%d\n", kHost, port);
    std::fflush(stdout);

    std::atomic<bool> finished = false;
    std::thread stopper(StopOnSignal, std::ref(server), std::ref(stop), std::cref(finished));
    const bool served = server.listen_after_bind();
    finished = true;
    stop.Trigger();
    // Wakes the stopper when the server ended without a signal; when it has
    // already returned the signal just stays pending, as all threads block it.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    // A client that hangs up must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread starts, so only the stopper ever receives them.
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ServiceOptions options;
    try {
        options = ParseServiceOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << "orvane-fax-service: " << e.what() << "\n" << kUsage;
        return kExitBadArguments;
    }
    try {
        return Serve(options);
    } catch (const std::exception& e) {
        std::cerr << "orvane-fax-service: " << e.what() << "\n";
        return kExitFailure;
    }
}
