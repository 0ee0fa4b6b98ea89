/*
 * Gives a test its own gnome-keyring-daemon and reads secrets back out of it through secret-tool.
 * PrivateKeyring goes on only if the session bus answers and has no Secret Service yet; it then
 * spawns the daemon in a temporary home, hands it a password on standard input and polls the bus
 * until the service name is owned. KeyringSecret works through RunWithTimeLimit, which puts
 * reading a child's output and waiting for its end under one deadline. It needs a PrivateKeyring
 * that is alive and whose failure() is empty.
 */
#include "keyring_session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::test {

namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
constexpr const char* kKeyringPassword = "orvane-test-keyring";
constexpr auto kKeyringStartLimit = std::chrono::seconds(15);
constexpr auto kKeyringStopLimit = std::chrono::seconds(5);
constexpr auto kSecretToolLimit = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kBusCallTimeoutMs = 2000;
constexpr mode_t kRuntimeFolderMode = 0700;
constexpr mode_t kLogFileMode = 0600;
constexpr std::size_t kReadChunk = 4096;
constexpr const char* kSchemaName = "com.orvane.Fax";

using Clock = std::chrono::steady_clock;

// Copies environ without the names in `changes`, then appends those that carry a value. With HOME
// set to /tmp/x and LANG to nullopt, both inherited entries go and only HOME=/tmp/x comes back.
// Appending without the removal would leave two HOME entries, and a child could pick the old one.
std::vector<std::string> ChangedEnvironment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes) {
            changed = changed || change.first == name;
        }
        if (!changed) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

// The spawn calls want mutable char pointers closed by a null pointer. They point into the
// strings' own storage, so `texts` must outlive the result and stay unchanged while it is in use.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The exit code once the process has ended, -1 when a signal ended it;
// nullopt when it still runs at the deadline.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        // The process is asked before the clock, so one that has already ended is reported even if
        // the deadline passed before the call. RunWithTimeLimit can get here that way, after
        // ReadUntil has used up the time.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// SIGKILL cannot be caught, so the wait needs no deadline. The pid must be a child not yet reaped,
// because a reaped number can be given to another process.
void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads the pipe until its writer closes it or the deadline passes.
void ReadUntil(int fd, Clock::time_point deadline, std::string& output) {
    char buffer[kReadChunk];
    for (;;) {
        // Worked out anew on each pass, so that interruptions and partial reads do not stretch the
        // limit. The cast truncates: with 0.7 ms left the count is 0 and reading stops.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the last copy of the write end is closed, which includes copies held by
        // the child's own children.
        if (got <= 0) {
            return;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
}

// Whether somebody serves the Secret Service on the session bus; nullopt
// when the bus cannot be asked.
std::optional<bool> SecretServiceServed(std::string& whyNot) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        whyNot = error ? error->message : "no session bus";
        g_clear_error(&error);
        return std::nullopt;
    }
    // NameHasOwner is answered by the bus itself and does not start the service, whereas a call to
    // the service's name could activate one.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        kBusCallTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        whyNot = error ? error->message : "the bus did not answer";
        g_clear_error(&error);
        return std::nullopt;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

} // namespace

FinishedProcess RunWithTimeLimit(const std::vector<std::string>& argv, const EnvironmentChanges& changes,
                                 std::chrono::seconds limit) {
    FinishedProcess result;
    int output[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 action below makes a copy on
    // standard output without that flag.
    if (pipe2(output, O_CLOEXEC) != 0) {
        return result;
    }
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = ChangedEnvironment(changes);
    std::vector<char*> argumentPointers = PointersTo(arguments);
    std::vector<char*> environmentPointers = PointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argumentPointers[0], &actions, nullptr, argumentPointers.data(),
                                   environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before reading. While it is open the pipe reports no end,
    // and ReadUntil would run to the deadline.
    close(output[1]);
    if (error != 0) {
        close(output[0]);
        return result;
    }
    result.started = true;
    // Reading and waiting share this deadline: with a limit of 30 s, output that ends after 12 s
    // leaves 18 s for the exit.
    const auto deadline = Clock::now() + limit;
    ReadUntil(output[0], deadline, result.output);
    close(output[0]);
    if (const auto exitCode = WaitUntil(pid, deadline)) {
        result.endedInTime = true;
        result.exitCode = *exitCode;
    } else {
        KillAndReap(pid);
    }
    return result;
}

// Members are initialized in declaration order, so home_ exists before the three guards take paths
// inside it. Start comes last because the daemon inherits those variables through environ.
PrivateKeyring::PrivateKeyring()
    : homeVariable_("HOME", home_.path()), dataHome_("XDG_DATA_HOME", home_ / "data"),
      runtimeFolder_("XDG_RUNTIME_DIR", home_ / "runtime") {
    Start();
}

// This body runs before the members are destroyed, so the daemon has ended before the environment
// guards and the temporary home go.
PrivateKeyring::~PrivateKeyring() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!WaitUntil(pid_, Clock::now() + kKeyringStopLimit)) {
        KillAndReap(pid_);
    }
}

void PrivateKeyring::Start() {
    std::string whyNot;
    const std::optional<bool> served = SecretServiceServed(whyNot);
    // Both early returns leave pid_ at -1, so the destructor has nothing to stop.
    if (!served) {
        failure_ = "no session bus to start a keyring on (" + whyNot +
                   "); run the test through run_in_private_session.sh, as ctest does";
        return;
    }
    if (*served) {
        failure_ = "a Secret Service already runs on this session bus: it may be the user's own keyring, "
                   "so the test does not touch it; run it through run_in_private_session.sh";
        return;
    }
    mkdir((home_ / "runtime").c_str(), kRuntimeFolderMode);

    int input[2];
    // Close-on-exec matters for input[1]: a daemon holding its own copy of the write end would
    // never see the end of its input.
    if (pipe2(input, O_CLOEXEC) != 0) {
        failure_ = "no pipe for the keyring's password";
        return;
    }
    const std::string log = home_ / "gnome-keyring-daemon.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     kLogFileMode);
    // File actions run in the order added, so standard output is already the log file when
    // standard error is copied from it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // --foreground keeps the daemon in the spawned process, so pid_ is the process to watch and to
    // stop.
    std::vector<std::string> arguments = {"gnome-keyring-daemon", "--foreground", "--unlock",
                                          "--components=secrets"};
    std::vector<char*> pointers = PointersTo(arguments);
    const int error = posix_spawnp(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (error != 0) {
        close(input[1]);
        // After a failed spawn the pid's content is unspecified; -1 keeps the destructor from
        // signalling it.
        pid_ = -1;
        failure_ = "gnome-keyring-daemon could not be started (is the gnome-keyring package installed?)";
        return;
    }
    // --unlock reads the new login keyring's password up to the end of input.
    const std::string password = kKeyringPassword;
    const bool written =
        write(input[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    close(input[1]);
    // After a timeout pid_ stays set, so the destructor still stops a daemon that runs but does
    // not serve.
    if (!written || !WaitUntilServing()) {
        failure_ += "\n--- gnome-keyring-daemon said:\n" + ReadFileBytes(log);
    }
}

bool PrivateKeyring::WaitUntilServing() {
    const auto deadline = Clock::now() + kKeyringStartLimit;
    for (;;) {
        std::string whyNot;
        // A bus that cannot be asked counts as not serving yet, and the loop tries again until the
        // deadline.
        if (SecretServiceServed(whyNot).value_or(false)) {
            return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The daemon is reaped here, so its number must not be signalled later.
            pid_ = -1;
            failure_ = "gnome-keyring-daemon ended before it served " + std::string(kSecretServiceName);
            return false;
        }
        if (Clock::now() >= deadline) {
            failure_ = "gnome-keyring-daemon did not serve " + std::string(kSecretServiceName) + " within " +
                       std::to_string(kKeyringStartLimit.count()) + " s";
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::optional<std::string> KeyringSecret(const std::string& storeAttribute, const std::string& section,
                                         const std::string& name) {
    const FinishedProcess lookup =
        RunWithTimeLimit({"secret-tool", "lookup", "xdg:schema", kSchemaName, "store", storeAttribute,
                          "section", section, "name", name},
                         {}, kSecretToolLimit);
    if (!lookup.started) {
        ADD_FAILURE() << "secret-tool could not be started (is libsecret-tools installed?)";
        return std::nullopt;
    }
    if (!lookup.endedInTime) {
        ADD_FAILURE() << "secret-tool lookup did not end within " << kSecretToolLimit.count() << " s";
        return std::nullopt;
    }
    // An unsuccessful exit is not a test failure, so a test can also check that a secret is
    // absent.
    if (lookup.exitCode != 0) {
        return std::nullopt;
    }
    return lookup.output;
}

} // namespace orvane::test
