#include "single_instance.h"

#include "legacy/trace.h"
#include "platform/environment.h"
#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kMutexSuffix = "-Data-Mapping-Mutex";
constexpr const char* kEventSuffix = "-Event";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr int kListenBacklog = 128;

// A command line is a few paths and a title; anything far beyond is no
// hand-off of ours.
constexpr std::uint32_t kLongestCommandLine = 1 << 20;
constexpr std::size_t kLengthFieldBytes = 4;
// A hand-off is settled in three steps, so that a job is never both kept
// by a start that gave up and listed by the first instance: the first
// instance asks whether the start still waits (kStillWaiting), the start
// answers kStillHanding only before its claim patience is over and from then
// on waits for the outcome, and the first instance acknowledges once the
// window holds the job (kAcknowledgement) or closes the connection.
constexpr char kStillWaiting = 'W';
constexpr char kStillHanding = 'H';
constexpr char kAcknowledgement = 'A';

// How often a later start tries again to reach a first instance that is
// still starting up (or to take over from one that just died).
constexpr auto kClaimRetryPause = std::chrono::milliseconds(20);
// A listener whose accept fails for want of resources (descriptors, memory)
// waits before it tries again, longer each time, so that it never spins
// while the connection waits in the queue.
constexpr int kFirstAcceptBackOffMs = 50;
constexpr int kLongestAcceptBackOffMs = 1000;
constexpr const char* kRuntimeFolderName = "norvik-runtime";
constexpr const char* kClaimPatienceSetting = "ORVANE_HAND_OVER_SECONDS";

// A display named by a path (WAYLAND_DISPLAY may be the compositor's socket
// as an absolute path) would make the instance socket's path too long for
// a local socket: past this, the token is its start and a digest of all of
// it, the same for every start of the session.
constexpr std::size_t kLongestDisplayToken = 24;
constexpr std::size_t kKeptDisplayTokenStart = 7;
constexpr std::uint64_t kDigestOffset = 14695981039346656037ULL; // FNV-1a, 64 bits
constexpr std::uint64_t kDigestPrime = 1099511628211ULL;

std::string DigestOf(const std::string& text) {
    std::uint64_t digest = kDigestOffset;
    for (const char c : text) {
        digest = (digest ^ static_cast<unsigned char>(c)) * kDigestPrime;
    }
    char hex[sizeof(digest) * 2 + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return hex;
}

// The display names the session; a name of our own making from it.
std::string DisplayToken() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    const std::string display = (wayland && *wayland) ? std::string("wayland-") + wayland
                                : (x11 && *x11)       ? std::string("x11-") + x11
                                                      : std::string("no-display");
    std::string token;
    for (const char c : display) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_';
        token += plain ? c : '_';
    }
    if (token.size() > kLongestDisplayToken) {
        token = token.substr(0, kKeptDisplayTokenStart) + "-" + DigestOf(display);
    }
    return token;
}

// A folder only this user can enter: made when missing, refused when
// someone else owns it or others may enter it (then tightened if ours).
bool EnsurePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    if ((info.st_mode & 0077) != 0) {
        return chmod(path.c_str(), kPrivateFolderMode) == 0;
    }
    return true;
}

// The user's own cache folder ($XDG_CACHE_HOME, else ~/.cache), made when
// missing: below the home folder, where no other user can make a name first.
std::string UserCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string folder = (cache && cache[0] == '/') ? cache : std::string();
    if (folder.empty()) {
        const char* home = std::getenv("HOME");
        std::string homeFolder = (home && home[0] == '/') ? home : std::string();
        if (homeFolder.empty()) {
            const passwd* account = getpwuid(geteuid());
            if (!account || !account->pw_dir || account->pw_dir[0] != '/') {
                return {};
            }
            homeFolder = account->pw_dir;
        }
        folder = homeFolder + "/.cache";
    }
    if (mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        return {};
    }
    return folder;
}

// Without a runtime folder from the session, a folder of our own below the
// user's cache folder: a shared temporary folder would let another user
// make its name first and keep NorvikUI from ever starting.
std::string RuntimeBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        return runtime;
    }
    const std::string cache = UserCacheFolder();
    if (cache.empty()) {
        return {};
    }
    std::string base = cache + "/" + kRuntimeFolderName;
    return EnsurePrivateFolder(base) ? base : std::string();
}

bool SocketAddressFor(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

constexpr long kMicrosecondsPerMillisecond = 1000;
constexpr long kMillisecondsPerSecond = 1000;

// Bounds each connect, send and receive on `fd` (a zero limit would mean
// none, so it is at least a millisecond).
void SetTransferTimeouts(int fd, std::chrono::milliseconds patience) {
    const long milliseconds = std::max<long>(1, static_cast<long>(patience.count()));
    timeval limit{};
    limit.tv_sec = milliseconds / kMillisecondsPerSecond;
    limit.tv_usec = (milliseconds % kMillisecondsPerSecond) * kMicrosecondsPerMillisecond;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The one-byte answer on `fd`, however long it takes; false when the peer
// closed or broke the connection.
bool ReceiveAnswerWithoutLimit(int fd, char& answer) {
    for (;;) {
        const ssize_t got = recv(fd, &answer, 1, 0);
        if (got == 1) {
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        return false;
    }
}

bool PeerIsThisUser(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// The first instance's listening socket (a socket left by one that died is
// ours to replace), or -1 when it cannot be opened.
int OpenListeningSocket(const std::string& socketPath, const sockaddr_un& address) {
    unlink(socketPath.c_str());
    // Non-blocking: the listener never waits in accept, where the quit pipe
    // could not reach it.
    FileDescriptor listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const mode_t previousMask = umask(0177);
    const bool bound =
        listening.get() >= 0 &&
        bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(previousMask);
    if (!bound || listen(listening.get(), kListenBacklog) != 0) {
        NorvikTrace("the hand-off socket could not be opened (" + std::string(std::strerror(errno)) +
                    "); this stays the only NorvikUI, and later starts cannot hand over");
        return -1;
    }
    return listening.Release();
}

} // namespace

bool CSingleInstanceData::StoreCommandLine(const std::string& socketPath, const std::string& commandLine,
                                           std::chrono::steady_clock::time_point giveUpAt) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
        return false;
    }
    sockaddr_un address{};
    if (commandLine.size() > kLongestCommandLine || !SocketAddressFor(socketPath, address)) {
        return false;
    }
    const FileDescriptor connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) {
        return false;
    }
    // Set before connecting: a full queue makes connect wait too. Until it
    // has said it still hands over, the start waits no longer than its
    // patience lasts.
    SetTransferTimeouts(connection.get(), std::min(kTransferPatience, left));
    if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(commandLine.size());
    char field[kLengthFieldBytes];
    for (std::size_t i = 0; i < kLengthFieldBytes; ++i) {
        field[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    char question = 0;
    if (!SendAll(connection.get(), field, sizeof field) ||
        !SendAll(connection.get(), commandLine.data(), commandLine.size()) ||
        !ReceiveAll(connection.get(), &question, 1)) {
        return false;
    }
    if (question == kAcknowledgement) {
        return true; // a first instance of an earlier release took it without asking
    }
    if (question != kStillWaiting || std::chrono::steady_clock::now() >= giveUpAt ||
        !SendAll(connection.get(), &kStillHanding, 1)) {
        // Given up before saying so: the first instance does not take it.
        return false;
    }
    // Said: from now on the first instance may list the job, so this start
    // keeps no claim on it until it hears the outcome (the first instance
    // answers within its window patience, or is gone and the connection
    // with it).
    char answer = 0;
    return ReceiveAnswerWithoutLimit(connection.get(), answer) && answer == kAcknowledgement;
}

bool CSingleInstanceData::AskStillWaiting(int connection) {
    char answer = 0;
    return SendAll(connection, &kStillWaiting, 1) && ReceiveAll(connection, &answer, 1) &&
           answer == kStillHanding;
}

bool CSingleInstanceData::LoadCommandLine(int connection, std::string& commandLine) {
    if (!PeerIsThisUser(connection)) {
        return false;
    }
    SetTransferTimeouts(connection, kTransferPatience);
    char field[kLengthFieldBytes];
    if (!ReceiveAll(connection, field, sizeof field)) {
        return false;
    }
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kLengthFieldBytes; ++i) {
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(field[i])) << (8 * i);
    }
    if (length > kLongestCommandLine) {
        return false;
    }
    commandLine.assign(length, '\0');
    return ReceiveAll(connection, commandLine.data(), length);
}

void CSingleInstanceData::Acknowledge(int connection) {
    SendAll(connection, &kAcknowledgement, 1);
}

// The first instance's side: the lock, the listening socket and the
// listener thread, which a pipe tells to stop. Without a socket (it could
// not be opened) only the lock is held: this stays the only first instance,
// and later starts give up rather than open a second window.
class CSingleInstanceImpl {
public:
    CSingleInstanceImpl(CSingleInstance& owner, int lockFd, int listenFd, std::string socketPath)
        : owner_(owner), lock_(lockFd), listen_(listenFd), socketPath_(std::move(socketPath)) {
        int ends[2];
        if (listen_.get() < 0 || pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        quitRead_.Reset(ends[0]);
        quitWrite_.Reset(ends[1]);
        listener_ = std::thread([this] { HandOffListener(); });
    }

    ~CSingleInstanceImpl() {
        // The socket goes first: a start from now on finds none and waits
        // for the lock, which goes last; starts already queued are refused
        // when the socket closes and try again.
        if (listen_.get() >= 0) {
            unlink(socketPath_.c_str());
        }
        const char quit = 'q';
        if (listener_.joinable() && write(quitWrite_.get(), &quit, 1) < 0) {
            NorvikTrace("the hand-off listener could not be told to stop");
        }
        if (listener_.joinable()) {
            listener_.join();
        }
        listen_.Reset();
        lock_.Reset();
    }

private:
    enum class Woken { Quit, Connection, SocketFailed, Nothing };

    // Waits for a connection or the quit pipe, at most `timeoutMs` (-1: no
    // limit). A listening socket that reports an error or a hang-up can
    // never be accepted from again.
    Woken WaitForWork(int timeoutMs, bool watchSocket) {
        pollfd watched[2] = {{quitRead_.get(), POLLIN, 0}, {listen_.get(), POLLIN, 0}};
        const int count = poll(watched, watchSocket ? 2 : 1, timeoutMs);
        if (count < 0) {
            return errno == EINTR ? Woken::Nothing : Woken::SocketFailed;
        }
        if (watched[0].revents != 0) {
            return Woken::Quit;
        }
        // A hang-up comes with POLLIN too; it is looked at first.
        if (watchSocket && (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
            return Woken::SocketFailed;
        }
        if (watchSocket && (watched[1].revents & POLLIN)) {
            return Woken::Connection;
        }
        return Woken::Nothing;
    }

    void HandOffListener() {
        int backOffMs = 0;
        bool pausing = false;
        for (;;) {
            // While pausing, only the quit pipe is watched.
            const Woken woken = WaitForWork(pausing ? backOffMs : -1, !pausing);
            if (woken == Woken::Quit) {
                return;
            }
            if (woken == Woken::SocketFailed) {
                // Stays the first instance (the lock is kept): later starts
                // give up and their print jobs wait with the print agent.
                NorvikTrace("the hand-off socket failed; later starts can no longer hand over");
                return;
            }
            pausing = false;
            if (woken != Woken::Connection) {
                continue;
            }
            const Accepted accepted = TakeOneHandOff();
            if (accepted == Accepted::Broken) {
                NorvikTrace(
                    "the hand-off socket cannot accept any more; later starts can no longer hand over");
                return;
            }
            if (accepted == Accepted::Pause && backOffMs == 0) {
                NorvikTrace("a hand-off could not be accepted (" + std::string(std::strerror(errno)) +
                            "); trying again after a pause");
            }
            backOffMs = accepted == Accepted::Pause ? NextBackOff(backOffMs) : 0;
            pausing = accepted == Accepted::Pause;
        }
    }

    static int NextBackOff(int backOffMs) {
        return backOffMs == 0 ? kFirstAcceptBackOffMs : std::min(backOffMs * 2, kLongestAcceptBackOffMs);
    }

    enum class Accepted { Handled, Pause, Broken };

    // Pause: the connection could not be accepted now (no descriptor or
    // memory left, say) and waits in the queue; Broken: the socket itself
    // cannot accept.
    Accepted TakeOneHandOff() {
        const FileDescriptor connection(accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
                return Accepted::Handled; // that connection is gone; nothing waits
            }
            const bool broken = errno == EBADF || errno == EINVAL || errno == ENOTSOCK || errno == EOPNOTSUPP;
            return broken ? Accepted::Broken : Accepted::Pause;
        }
        std::string commandLine;
        if (!CSingleInstanceData::LoadCommandLine(connection.get(), commandLine)) {
            NorvikTrace("a hand-off could not be read and was refused");
            return Accepted::Handled;
        }
        if (!CSingleInstanceData::AskStillWaiting(connection.get())) {
            // Its start gave up (it waited out its patience while this
            // instance was held up) and keeps the job: taking it now would
            // list it twice.
            NorvikTrace("a hand-off whose start had given up was not taken");
            return Accepted::Handled;
        }
        if (owner_.OnHandOff(commandLine)) {
            CSingleInstanceData::Acknowledge(connection.get());
        } else {
            // Not acknowledged: the later start keeps its command line and
            // tries again, or becomes the first instance once this one goes.
            NorvikTrace("a hand-off was not taken by the window (closing or busy); its start keeps it");
        }
        return Accepted::Handled;
    }

    CSingleInstance& owner_;
    FileDescriptor lock_;
    FileDescriptor listen_;
    FileDescriptor quitRead_;
    FileDescriptor quitWrite_;
    std::string socketPath_;
    std::thread listener_;
};

CSingleInstance::CSingleInstance() = default;

CSingleInstance::~CSingleInstance() {
    ReleaseInstance();
}

void CSingleInstance::ReleaseInstance() {
    if (impl_) {
        StopTakingHandOffs();
    }
    impl_.reset();
}

bool CSingleInstance::OnHandOff(const std::string&) {
    return true;
}

std::string CSingleInstance::InstanceFolder() {
    const std::string base = RuntimeBase();
    if (base.empty()) {
        return {};
    }
    const std::string folder = base + "/norvik-" + DisplayToken();
    return EnsurePrivateFolder(folder) ? folder + "/" : std::string();
}

std::chrono::milliseconds CSingleInstance::ClaimPatience() {
    const std::chrono::milliseconds setting = SecondsSetting(
        kClaimPatienceSetting, std::chrono::duration_cast<std::chrono::seconds>(kClaimPatience));
    return std::min(setting, kClaimPatience);
}

bool CSingleInstance::ClaimInstance(const std::string& name, const std::string& commandLine) {
    handOffFailed_ = false;
    const std::string folder = InstanceFolder();
    if (folder.empty()) {
        NorvikTrace("no private runtime folder for the instance objects");
        handOffFailed_ = true;
        return false;
    }
    const std::string lockPath = folder + name + kMutexSuffix;
    const std::string socketPath = folder + name + kEventSuffix;
    sockaddr_un address{};
    if (!SocketAddressFor(socketPath, address)) {
        NorvikTrace("the runtime folder's path is too long for a local socket: " + socketPath);
        handOffFailed_ = true;
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + ClaimPatience();
    for (;;) {
        FileDescriptor lock(
            open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode));
        if (lock.get() >= 0 && flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            impl_ = std::make_unique<CSingleInstanceImpl>(
                *this, lock.Release(), OpenListeningSocket(socketPath, address), socketPath);
            return true;
        }
        // A try that has said it still hands over waits for the outcome, so
        // that a first instance that took the line is always heard
        // acknowledging it; before that it waits no longer than the deadline.
        if (CSingleInstanceData::StoreCommandLine(socketPath, commandLine, deadline)) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            NorvikTrace("the running NorvikUI did not answer; this print job could not be handed over; the "
                        "print job waits");
            handOffFailed_ = true;
            return false;
        }
        std::this_thread::sleep_for(kClaimRetryPause);
    }
}

} // namespace orvane
