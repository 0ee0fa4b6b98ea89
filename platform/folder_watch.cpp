#include "platform/folder_watch.h"

#include <cstdint>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace orvane {

namespace {

// IN_CREATE for an entry that arrives as a link: the backend names a
// complete job by linking its written file, which neither closes nor moves
// anything under the new name.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::size_t kEventBufferSize = 16 * 1024;

// Reads every queued event; true when the watched folder itself went away.
bool DrainEvents(int inotify) {
    alignas(inotify_event) char buffer[kEventBufferSize];
    bool folderGone = false;
    for (;;) {
        const ssize_t got = read(inotify, buffer, sizeof buffer);
        if (got <= 0) {
            return folderGone;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            folderGone = folderGone || (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace

FolderWatch::FolderWatch(std::string folder)
    : folder_(std::move(folder)), inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

void FolderWatch::Arm() {
    if (watch_ < 0 && inotify_.valid()) {
        watch_ = inotify_add_watch(inotify_.get(), folder_.c_str(), kFolderEvents);
    }
}

bool FolderWatch::Wait(int milliseconds, int alsoReadable) {
    pollfd waiting[] = {{alsoReadable, POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    // poll() passes over negative descriptors.
    if (poll(waiting, 2, milliseconds) <= 0 || (waiting[1].revents & POLLIN) == 0) {
        return false;
    }
    if (DrainEvents(inotify_.get())) {
        // The folder went (or was replaced): watch whatever stands there next.
        inotify_rm_watch(inotify_.get(), watch_);
        watch_ = -1;
    }
    return true;
}

} // namespace orvane
