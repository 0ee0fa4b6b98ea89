#pragma once

#include <memory>
#include <string>

namespace orvane {

// NorvikUI runs once per user and graphical session: the first start becomes
// the first instance and gathers every later start's command line; a later
// start hands its command line over and ends.
//
// On this platform the objects live in a folder of the user's runtime folder
// ($XDG_RUNTIME_DIR, else a folder of the user's own below the temporary
// folder), one per display, readable by the user only:
//   <name>-Data-Mapping-Mutex  a lock file; whoever holds its lock is the
//                              first instance (the lock dies with its holder,
//                              so a crashed first instance never blocks the
//                              next start)
//   <name>-Event               the first instance's local socket, which wakes
//                              it and carries each command line
// Every hand-off is acknowledged once the first instance has taken it, so
// none is lost and each arrives once, in the order the starts reached it,
// whatever its length.

class CSingleInstanceImpl;

// The channel of one hand-off, as a later start and the listener see it.
class CSingleInstanceData {
public:
    // A later start: hands `commandLine` to the first instance listening on
    // `socketPath` and waits for its acknowledgement. False when nobody
    // listens or nothing was acknowledged in time.
    static bool StoreCommandLine(const std::string& socketPath, const std::string& commandLine);

    // The listener: reads one command line from an accepted connection.
    // False for a peer that is not this user, or a broken or oversized frame.
    static bool LoadCommandLine(int connection, std::string& commandLine);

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
    // now on). False when the command line was handed to the first instance,
    // or when it could not be (see HandOffFailed); the process should then
    // end without a window.
    bool ClaimInstance(const std::string& name, const std::string& commandLine);

    // Stops the listener (waiting for a hand-off in progress), removes the
    // socket and releases the lock. A class that overrides OnHandOff calls it
    // in its own destructor, before its members go.
    void ReleaseInstance();

    // Whether the last ClaimInstance gave up handing over (traced).
    bool HandOffFailed() const { return handOffFailed_; }

    // The folder of this user's and session's objects.
    static std::string InstanceFolder();

protected:
    friend class CSingleInstanceImpl;
    // Called on the listener thread with each handed-over command line, in
    // order; the later start waits until it returns, so it should only pass
    // the text on (to the window thread, say).
    virtual void OnHandOff(const std::string& commandLine);

private:
    std::unique_ptr<CSingleInstanceImpl> impl_;
    bool handOffFailed_ = false;
};

} // namespace orvane
