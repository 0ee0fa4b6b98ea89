#pragma once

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
};

struct ProcessOutcome {
    bool started = false;      // false: the program could not be started at all
    int startError = 0;        // errno of the failed start
    int exitCode = -1;         // the program's exit status; -1 when it ended by a signal
    std::string captured;      // what the streams in Capture mode wrote, in the order written
    std::string capturedError; // what the error stream wrote in CaptureApart mode
};

// Starts argv[0] (a path; no PATH search, no shell) with the given arguments,
// the caller's environment (with the options' changes) and working folder,
// and waits for it to end.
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
