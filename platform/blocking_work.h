#pragma once

#include <functional>

namespace orvane {

// Runs `work` (a network transfer, say) to its end before returning. By
// default it runs right here; a window layer installs a runner that moves the
// work off the user-interface thread and keeps windows painting meanwhile,
// while still returning only when the work is done.
void RunBlockingWork(const std::function<void()>& work);

using BlockingWorkRunner = std::function<void(const std::function<void()>&)>;

// nullptr/empty: back to running inline.
void SetBlockingWorkRunner(BlockingWorkRunner runner);

} // namespace orvane
