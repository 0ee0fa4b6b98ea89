/*
 * Passes work to one process-wide runner, or calls it directly on the caller's thread while none
 * is installed.
 */
#include "blocking_work.h"

#include <utility>

namespace orvane {

namespace {
BlockingWorkRunner installedRunner;
} // namespace

void RunBlockingWork(const std::function<void()>& work) {
    if (installedRunner) {
        installedRunner(work);
    } else {
        work();
    }
}

void SetBlockingWorkRunner(BlockingWorkRunner runner) {
    installedRunner = std::move(runner);
}

} // namespace orvane
