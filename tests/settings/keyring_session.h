#pragma once

#include "tests/support/temp_dir.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace orvane::test {

// Changes to a child's environment: a value, or nullopt to remove the name.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct FinishedProcess {
    bool started = false;
    bool endedInTime = false; // false: it was killed at the time limit
    int exitCode = -1;        // -1 when it ended by a signal
    std::string output;       // its standard output
};

// Runs argv[0] (looked up on PATH; no shell) with this process's environment
// and `changes`, standard input from /dev/null, and waits at most `limit`.
FinishedProcess RunWithTimeLimit(const std::vector<std::string>& argv, const EnvironmentChanges& changes,
                                 std::chrono::seconds limit);

// A gnome-keyring-daemon of the test's own, with an unlocked login keyring
// in a temporary home, serving org.freedesktop.secrets on the session bus of
// this process. That bus must be a private one (run_in_private_session.sh):
// when somebody already serves the Secret Service there, nothing is started.
// HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR point into the temporary home while
// the object lives; the daemon is stopped on destruction.
class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // "" once the keyring answers; otherwise why it does not.
    const std::string& failure() const { return failure_; }

private:
    void Start();
    bool WaitUntilServing();

    TempDir home_;
    ScopedEnv homeVariable_;
    ScopedEnv dataHome_;
    ScopedEnv runtimeFolder_;
    pid_t pid_ = -1;
    std::string failure_;
};

// The secret that the keyring holds for the settings store's credential, as
// another program (secret-tool) finds it by schema and attribute texts;
// nullopt when it finds none.
std::optional<std::string> KeyringSecret(const std::string& storeAttribute, const std::string& section,
                                         const std::string& name);

} // namespace orvane::test
