#pragma once

#include "platform/file_descriptor.h"

#include <memory>
#include <string>
#include <vector>

namespace orvane {

// What wakes a sleeping agent besides its folder's watch, gathered in one
// descriptor (an epoll instance) that poll() sees readable while any of its
// sources is: the folder's watch waits for all of them at once, without a
// timer. Sources are descriptors (the stop signal's, a child's end) and pokes
// from the agent's other threads.
class WakeSources {
public:
    WakeSources();

    // Readable while a source is readable or a poke has not been taken;
    // -1 when the kernel offered no epoll instance (the caller then wakes on
    // a timer instead).
    int descriptor() const { return set_.get(); }
    bool valid() const { return set_.valid() && poke_.valid(); }

    // Wakes the sleeper while `readable` is readable, until it is closed.
    // False when it cannot be added. Any thread.
    bool Add(int readable);
    // Wakes the sleeper once `connected` (a socket) hangs up, never for what
    // it reads: another reader (a library's own thread) may take that.
    bool AddHangUp(int connected);
    // No longer wakes the sleeper for `readable`, which stays open.
    void Remove(int readable);
    // Wakes the sleeper once: its work changed. Any thread.
    void Poke();
    // Takes the pokes so far; call it before looking at the work, so that a
    // poke made meanwhile wakes the sleeper again.
    void TakePokes();
    // Readable while a poke has not been taken, for a sleeper that waits on
    // a set of descriptors of its own rather than on all the sources.
    int pokeDescriptor() const { return poke_.get(); }

private:
    FileDescriptor set_;
    FileDescriptor poke_;
};

// A descriptor that becomes readable once the child `pid` has ended (and
// stays so), invalid when the kernel offers none. Open it before the child
// can be reaped, so that it is known to be this child.
FileDescriptor ChildEndDescriptor(int pid);

// The graphical session the agent belongs to, as connections that hang up
// when it ends: to its session bus (DBUS_SESSION_BUS_ADDRESS) and to its
// display (WAYLAND_DISPLAY's socket, else DISPLAY's X server). A session
// that is gone leaves an agent with nobody to show a window to. Nothing is
// read from them; what cannot be reached is not watched.
class SessionConnections {
public:
    SessionConnections();
    ~SessionConnections();
    SessionConnections(const SessionConnections&) = delete;
    SessionConnections& operator=(const SessionConnections&) = delete;

    // Descriptors that hang up once the bus or the display goes away.
    std::vector<int> hangUpDescriptors() const;

private:
    struct Connections;
    std::unique_ptr<Connections> connections_;
};

} // namespace orvane
