#pragma once

#include "platform/file_descriptor.h"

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
    // input only: the child reads ProcessOptions::inputText, then the end of
    // its input. It runs in a session of its own, without a controlling
    // terminal, so a program that asks for a password on the terminal when
    // there is one (getpass) reads this text instead of waiting for a person.
    Text,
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
    // What a child whose input is StreamMode::Text reads: at most
    // kLargestInputText bytes, handed over whole before it starts.
    std::string inputText = {};
    // StartProcess only: the write end of a pipe the child keeps as its
    // ready descriptor (under the same number, named in
    // kReadyDescriptorSetting). It must be close-on-exec in the caller, so
    // that no other child, started by another thread meanwhile, keeps it
    // open too; the caller closes its own copy once the child is started.
    int readyDescriptor = -1;
};

// The setting that names a started program's ready descriptor: the write
// end of a pipe whose read end its starter watches. The program closes it
// once it has taken its work (a front-end: once its window lists the print
// job); its end closes it too. The starter sees the read end hang up and
// knows the start has settled.
inline constexpr const char* kReadyDescriptorSetting = "ORVANE_READY_FD";

// The started program's side: the ready descriptor its starter handed it,
// or an invalid one when there is none (the setting is missing or names no
// open pipe). It is made close-on-exec and the setting is removed from the
// environment, so that no program this one starts keeps it open or closes a
// descriptor of its own by that number. Call it first thing in main, before
// any thread or child is started; closing it (or ending) says "ready".
FileDescriptor TakeReadyDescriptor();

// The most a child's input text may hold: what a pipe holds, so that it is
// written before the child starts and never waits for the child to read.
inline constexpr std::size_t kLargestInputText = 65536;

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
// A text input larger than kLargestInputText is not started (startError
// E2BIG).
ProcessOutcome RunProcessAndWait(const std::vector<std::string>& argv, const ProcessOptions& options = {});

struct StartedProcess {
    int pid = -1;       // > 0 once started
    int startError = 0; // errno of the failed start
};

// Starts argv[0] like RunProcessAndWait (Capture and Text are not offered) and returns
// at once; the caller reaps the child with ReapIfEnded.
StartedProcess StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// True when the child has ended (and is reaped); false while it runs.
bool ReapIfEnded(int pid);

// A program started ahead of its work, so that its own start (loading,
// setting itself up) is done by the time the work comes: it waits on its
// input, a pipe, until Run hands it a text. Its streams are otherwise as the
// options say (input aside); its time limit and stop flag bound Run, from
// the moment the text is handed over. It runs in a process group of its
// own; one never run is killed with it when the object goes.
class PreparedProcess {
public:
    PreparedProcess(const std::vector<std::string>& argv, ProcessOptions options);
    ~PreparedProcess();
    PreparedProcess(const PreparedProcess&) = delete;
    PreparedProcess& operator=(const PreparedProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Hands the program `inputText` (at most kLargestInputText bytes), then
    // the end of its input, and waits for it like RunProcessAndWait. Once.
    ProcessOutcome Run(const std::string& inputText);

private:
    ProcessOptions options_;
    int pid_ = -1;
    int startError_ = 0;
    FileDescriptor input_;
    FileDescriptor output_;
    FileDescriptor errorApart_;
};

} // namespace orvane
