#pragma once

#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

// Caps the size of any file this process writes for the guard's lifetime,
// so that a write fails part way as on a full disk; even root is held to
// it. The signal such a write raises is ignored meanwhile, leaving the
// write to fail with EFBIG.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    // Whether the limit is in force.
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// Runs `attempt` in a child process of a user who may not create files in
// a folder that the caller has made read-only to others (0755, owned by the
// caller): an ordinary user runs it as itself after the caller has taken
// its own write bit away too; root, whom permission bits do not stop, runs
// it as the unprivileged user "nobody". Returns the child's exit status,
// `attempt`'s result, or -1 when the child could not be made so.
inline int RunWithoutWriteAccess(const std::function<int()>& attempt) {
    constexpr uid_t kNobody = 65534;
    constexpr int kNoChild = -1;
    constexpr int kCannotDrop = 125;
    const pid_t child = fork();
    if (child < 0) {
        return kNoChild;
    }
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(kCannotDrop);
        }
        _exit(attempt());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kCannotDrop) {
        return kNoChild;
    }
    return WEXITSTATUS(status);
}

} // namespace orvane::test
