#pragma once

#include "platform/file_descriptor.h"

#include <string>

namespace orvane {

// Waits for entries to arrive in a folder that may not exist yet: inotify
// while the folder exists, else (and as a safety net) a plain time-out, after
// which the caller scans the folder anyway.
class FolderWatch {
public:
    explicit FolderWatch(std::string folder);

    // Starts watching when the folder exists; call it before scanning, so that
    // an entry arriving in between is seen.
    void Arm();

    // Returns when an entry was made, written, linked or moved into the
    // folder (true), or after `milliseconds` (never, when negative), a
    // signal or once `alsoReadable` (when not -1, e.g. the stop signal's
    // descriptor) is readable (false), whichever comes first.
    bool Wait(int milliseconds, int alsoReadable = -1);

    // Whether an arrival would be seen: false while the folder does not
    // exist (or cannot be watched), when only a time-out ends a wait.
    bool Watching() const { return watch_ >= 0; }

private:
    std::string folder_;
    FileDescriptor inotify_;
    int watch_ = -1;
};

} // namespace orvane
