// A burst of later NorvikUI starts against one first instance: how many of
// their print jobs arrive (all must) and how long each takes from its start
// to the first instance's list (median and slowest). Exits with 1 when any
// job is missing.
//
// hand_off_bench [starts] [--smoke]   (default 100; --smoke: 10 starts)

#include "bench/bench_support.h"
#include "legacy/single_instance.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultStarts = 100;
constexpr int kSmokeStarts = 10;
constexpr const char* kLaterSwitch = "--later";
constexpr auto kPatience = std::chrono::seconds(60);

class Receiver : public orvane::CSingleInstance {
public:
    // Released here, not left to the base destructor, which runs after the mutex and map that
    // OnHandOff uses are gone.
    ~Receiver() override { ReleaseInstance(); }

    // The 60 seconds cover the whole burst, not each job. False means the time ran out first.
    bool WaitForAll(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, kPatience, [&] { return arrivals_.size() >= count; });
    }
    std::map<int, Clock::time_point> Arrivals() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

protected:
    bool OnHandOff(const std::string& commandLine) override {
        // Taken before the lock, so that waiting for other hand-offs does not count as latency.
        const auto now = Clock::now();
        // The start's number must stay the last word of the command line: one ending in
        // "/tmp/job.ps" 17 gives 17.
        const int number = std::atoi(commandLine.c_str() + commandLine.rfind(' ') + 1);
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace keeps the first arrival of a number, so a job delivered twice counts once.
        arrivals_.emplace(number, now);
        arrived_.notify_all();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<int, Clock::time_point> arrivals_;
};

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

// The program plays both roles: with --later, a name and a number it is one later start, otherwise
// it is the first instance that launches them.
int main(int argc, char** argv) {
    const std::string name = "E435-bench-" + std::to_string(getpid());
    if (argc == 4 && std::string(argv[1]) == kLaterSwitch) {
        orvane::CSingleInstance later;
        const std::string commandLine = std::string("-fromspooler -pages 1 \"/tmp/job.ps\" ") + argv[3];
        // Claiming the name is a failure here: it means no first instance answered and this
        // process became one.
        return later.ClaimInstance(argv[2], commandLine) || later.HandOffFailed() ? 1 : 0;
    }
    const orvane::bench::BenchArguments arguments = orvane::bench::ReadBenchArguments(argc, argv);
    const int starts =
        arguments.smoke ? kSmokeStarts : static_cast<int>(arguments.PositiveOr(0, kDefaultStarts));
    Receiver first;
    // Claimed before any child starts, or one of them could become the first instance itself. The
    // process id in the name keeps simultaneous runs apart.
    if (!first.ClaimInstance(name, "-first")) {
        std::fprintf(stderr, "another first instance answers under %s\n", name.c_str());
        return 1;
    }
    std::vector<Clock::time_point> started(static_cast<std::size_t>(starts));
    std::vector<pid_t> pids;
    for (int i = 0; i < starts; ++i) {
        std::string number = std::to_string(i);
        char* args[] = {argv[0], const_cast<char*>(kLaterSwitch), const_cast<char*>(name.c_str()),
                        number.data(), nullptr};
        // Stamped before the spawn, so the latency includes creating the process and its startup.
        started[static_cast<std::size_t>(i)] = Clock::now();
        pid_t pid = -1;
        // posix_spawn does not search PATH, so argv[0] must be a usable path. A failed spawn is
        // not retried; its job stays missing and the wait below runs its full length.
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, args, environ) == 0) {
            pids.push_back(pid);
        }
    }
    // The result is not needed: a shortfall shows in the number of arrivals.
    first.WaitForAll(static_cast<std::size_t>(starts));
    for (const pid_t pid : pids) {
        waitpid(pid, nullptr, 0);
    }
    // Copied after the children have ended, so jobs that arrived after the wait gave up still
    // count.
    const auto arrivals = first.Arrivals();
    std::vector<double> latencies;
    for (const auto& [number, at] : arrivals) {
        latencies.push_back(Milliseconds(at - started[static_cast<std::size_t>(number)]));
    }
    std::sort(latencies.begin(), latencies.end());
    // For an even count the median is the upper middle value: 10 arrivals use index 5, the sixth
    // fastest. With no arrivals there is no latency to print.
    std::printf("hand-off burst: %d starts, %zu arrived", starts, arrivals.size());
    if (!latencies.empty()) {
        std::printf(", start to list: median %.1f ms, slowest %.1f ms", latencies[latencies.size() / 2],
                    latencies.back());
    }
    std::printf("\n");
    orvane::bench::ReportRatio("hand-off burst: arrived / started",
                               static_cast<double>(arrivals.size()) / starts, orvane::bench::Goal::AtLeast,
                               1.0);
    // Applies to smoke runs too: 9 arrivals of 10 report a ratio of 0.9 and exit with 1.
    return static_cast<int>(arrivals.size()) == starts ? 0 : 1;
}
