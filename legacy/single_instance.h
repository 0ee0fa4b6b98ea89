#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace orvane {

// NorvikUI runs once per user and graphical session: the first start becomes
// the first instance and gathers every later start's command line; a later
// start hands its command line over and ends.
//
// On this platform the objects live in a folder of the user's runtime folder
// ($XDG_RUNTIME_DIR, else a folder of the user's own cache folder, which no
// other user can make first), one per display, readable by the user only:
//   <name>-Data-Mapping-Mutex  a lock file; whoever holds its lock is the
//                              first instance (the lock dies with its holder,
//                              so a crashed first instance never blocks the
//                              next start)
//   <name>-Event               the first instance's local socket, which wakes
//                              it and carries each command line
// Every hand-off is acknowledged once the first instance has taken it (its
// OnHandOff said so), so none is lost and each arrives once, in the order
// the starts reached it, whatever its length. Before it is offered to
// OnHandOff, the later start is asked whether it still waits: one that has
// given up keeps its job, which the first instance then never takes. One that is not taken (the
// window is closing) is not acknowledged: the later start tries again and,
// once the first instance has gone, becomes the first instance itself.

class CSingleInstanceImpl;

// The channel of one hand-off, as a later start and the listener see it.
class CSingleInstanceData {
public:
    // A later start: hands `commandLine` to the first instance listening on
    // `socketPath` and waits for its acknowledgement. False when nobody
    // listens, when the first instance did not ask back before `giveUpAt`
    // (the start gives up and keeps its job, which the first instance then
    // never takes), or when it did not take the line. Once the start has
    // answered that it still hands over, it waits for the outcome however
    // long it takes.
    static bool StoreCommandLine(const std::string& socketPath, const std::string& commandLine,
                                 std::chrono::steady_clock::time_point giveUpAt);

    // How long either side waits for the other at each step of a hand-off
    // (connecting, sending, the acknowledgement); the first instance must
    // answer well within it.
    static constexpr std::chrono::milliseconds kTransferPatience{10000};

    // The listener: reads one command line from an accepted connection.
    // False for a peer that is not this user, or a broken or oversized frame.
    static bool LoadCommandLine(int connection, std::string& commandLine);

    // The listener, before it offers the line to the window: whether its
    // later start still hands it over (it answers only before its patience
    // is over). False for one that has given up: its line must not be taken.
    static bool AskStillWaiting(int connection);

    // The listener: tells the later start its command line was taken.
    static void Acknowledge(int connection);
};

class CSingleInstance {
public:
    CSingleInstance();
    // Shut-down: the listener is told to stop and waited for, the socket
    // removed and the lock released.
    virtual ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when this process is the first instance (its listener runs from
    // now on; should the socket fail, it still holds the lock, so that no
    // second first instance starts, and later starts give up). False when
    // the command line was handed to the first instance, or when it could
    // not be (see HandOffFailed); the process should then end without a
    // window.
    bool ClaimInstance(const std::string& name, const std::string& commandLine);

    // Stops the listener (StopTakingHandOffs first, then waiting for a
    // hand-off in progress), removes the socket and releases the lock. A
    // class that overrides OnHandOff calls it in its own destructor, before
    // its members go.
    void ReleaseInstance();

    // Whether the last ClaimInstance gave up handing over (traced): the
    // command line reached nobody, and whoever started this process still
    // holds it.
    bool HandOffFailed() const { return handOffFailed_; }

    // How long a later start keeps trying to hand over before it gives up.
    static constexpr std::chrono::milliseconds kClaimPatience{10000};
    // The claim patience in force: the environment setting
    // ORVANE_HAND_OVER_SECONDS (a positive number of seconds) shortens it,
    // for tests of a start that gives up; a longer one is taken as
    // kClaimPatience, since the print agent takes a start that runs well past
    // it for the first instance, which keeps its job.
    static std::chrono::milliseconds ClaimPatience();

    // The folder of this user's and session's objects.
    static std::string InstanceFolder();

protected:
    friend class CSingleInstanceImpl;
    // Called on the listener thread with each handed-over command line, in
    // order; the later start waits until it returns and is acknowledged only
    // when it returns true: the command line was taken and is the first
    // instance's now. False leaves the command line with the later start.
    virtual bool OnHandOff(const std::string& commandLine);

    // Called by ReleaseInstance before the listener is stopped: a hand-off
    // OnHandOff is still waiting on should be given up now (not taken).
    virtual void StopTakingHandOffs() {}

private:
    std::unique_ptr<CSingleInstanceImpl> impl_;
    bool handOffFailed_ = false;
};

} // namespace orvane
