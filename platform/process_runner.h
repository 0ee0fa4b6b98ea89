#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace orvane {

enum class StreamMode {
    Inherit, // the child shares the caller's stream
    Null,    // the child's stream is /dev/null
    Capture, // output only: what the child writes is kept in ProcessOutcome::captured
    // error stream only: kept apart in ProcessOutcome::capturedError, so that
    // a child's messages never land inside a half-written output line
    CaptureApart,
};

struct ProcessOptions {
    StreamMode input = StreamMode::Inherit;
    StreamMode output = StreamMode::Inherit;
    StreamMode error = StreamMode::Inherit;
    // "NAME=VALUE" settings that replace or add to the caller's environment.
    std::vector<std::string> environmentChanges = {};
    // How long the program may take, its captured output included; zero for
    // no limit. A program past it is killed, with whatever it started (it
    // runs in a process group of its own), so that a hung document or a
    // grandchild that keeps a pipe open never holds the caller.
    std::chrono::milliseconds timeLimit{0};
    // When set, the caller abandons the run as soon as it sees the flag
    // (checked every kStopCheckInterval): the program is killed as above.
    const std::atomic<bool>* stop = nullptr;
};

// How often a bounded run looks at its stop flag and its clock.
inline constexpr std::chrono::milliseconds kStopCheckInterval{100};

struct ProcessOutcome {
    bool started = false;      // false: the program could not be started at all
    int startError = 0;        // errno of the failed start
    int exitCode = -1;         // the program's exit status; -1 when it ended by a signal
    std::string captured;      // what the streams in Capture mode wrote, in the order written
    std::string capturedError; // what the error stream wrote in CaptureApart mode
    bool timedOut = false;     // killed: its time limit passed first
    bool abandoned = false;    // killed: the stop flag was set first
};

// Starts argv[0] (a path; no PATH search, no shell) with the given arguments,
// the caller's environment (with the options' changes) and working folder,
// and waits for it to end (or for its time limit or stop flag).
ProcessOutcome RunProcessAndWait(const std::vector<std::string>& argv, const ProcessOptions& options = {});

struct StartedProcess {
    int pid = -1;       // > 0 once started
    int startError = 0; // errno of the failed start
};

// Starts argv[0] like RunProcessAndWait (Capture is not offered) and returns
// at once; the caller reaps the child with ReapIfEnded.
StartedProcess StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// True when the child has ended (and is reaped); false while it runs.
bool ReapIfEnded(int pid);

} // namespace orvane
