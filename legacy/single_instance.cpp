#include "single_instance.h"

#include "legacy/trace.h"
#include "platform/file_descriptor.h"
#include "platform/temp_folder.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
constexpr char kAcknowledgement = 'A';

// How long a later start keeps trying to reach a first instance that is
// still starting up (or to take over from one that just died), and how long
// either side waits for the other during one hand-off.
constexpr auto kClaimPatience = std::chrono::seconds(10);
constexpr auto kClaimRetryPause = std::chrono::milliseconds(20);
constexpr int kTransferTimeoutSeconds = 10;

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

std::string RuntimeBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        return runtime;
    }
    std::string base = GetTempFolder() + "norvik-runtime-" + std::to_string(geteuid());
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

void SetTransferTimeouts(int fd) {
    timeval limit{};
    limit.tv_sec = kTransferTimeoutSeconds;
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

bool PeerIsThisUser(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

} // namespace

bool CSingleInstanceData::StoreCommandLine(const std::string& socketPath, const std::string& commandLine) {
    sockaddr_un address{};
    if (commandLine.size() > kLongestCommandLine || !SocketAddressFor(socketPath, address)) {
        return false;
    }
    const FileDescriptor connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0 ||
        connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    SetTransferTimeouts(connection.get());
    const auto length = static_cast<std::uint32_t>(commandLine.size());
    char field[kLengthFieldBytes];
    for (std::size_t i = 0; i < kLengthFieldBytes; ++i) {
        field[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    char answer = 0;
    return SendAll(connection.get(), field, sizeof field) &&
           SendAll(connection.get(), commandLine.data(), commandLine.size()) &&
           ReceiveAll(connection.get(), &answer, 1) && answer == kAcknowledgement;
}

bool CSingleInstanceData::LoadCommandLine(int connection, std::string& commandLine) {
    if (!PeerIsThisUser(connection)) {
        return false;
    }
    SetTransferTimeouts(connection);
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
// listener thread, which a pipe tells to stop.
class CSingleInstanceImpl {
public:
    CSingleInstanceImpl(CSingleInstance& owner, int lockFd, int listenFd, std::string socketPath)
        : owner_(owner), lock_(lockFd), listen_(listenFd), socketPath_(std::move(socketPath)) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            quitRead_.Reset(ends[0]);
            quitWrite_.Reset(ends[1]);
        }
        listener_ = std::thread([this] { HandOffListener(); });
    }

    ~CSingleInstanceImpl() {
        // The socket goes first: a start from now on finds none and waits
        // for the lock, which goes last; starts already queued are refused
        // when the socket closes and try again.
        unlink(socketPath_.c_str());
        const char quit = 'q';
        if (write(quitWrite_.get(), &quit, 1) < 0) {
            NorvikTrace("the hand-off listener could not be told to stop");
        }
        if (listener_.joinable()) {
            listener_.join();
        }
        listen_.Reset();
        lock_.Reset();
    }

private:
    void HandOffListener() {
        for (;;) {
            pollfd watched[2] = {{listen_.get(), POLLIN, 0}, {quitRead_.get(), POLLIN, 0}};
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                NorvikTrace("the hand-off listener stopped: " + std::string(std::strerror(errno)));
                return;
            }
            if (watched[1].revents != 0) {
                return;
            }
            if (watched[0].revents & POLLIN) {
                TakeOneHandOff();
            }
        }
    }

    void TakeOneHandOff() {
        const FileDescriptor connection(accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) {
            return;
        }
        std::string commandLine;
        if (!CSingleInstanceData::LoadCommandLine(connection.get(), commandLine)) {
            NorvikTrace("a hand-off could not be read and was refused");
            return;
        }
        owner_.OnHandOff(commandLine);
        CSingleInstanceData::Acknowledge(connection.get());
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
    impl_.reset();
}

void CSingleInstance::OnHandOff(const std::string&) {}

std::string CSingleInstance::InstanceFolder() {
    const std::string base = RuntimeBase();
    if (base.empty()) {
        return {};
    }
    const std::string folder = base + "/norvik-" + DisplayToken();
    return EnsurePrivateFolder(folder) ? folder + "/" : std::string();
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

    const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
    for (;;) {
        FileDescriptor lock(
            open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode));
        if (lock.get() >= 0 && flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // First instance: a socket left by one that died is ours to replace.
            unlink(socketPath.c_str());
            FileDescriptor listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const mode_t previousMask = umask(0177);
            const bool bound =
                listening.get() >= 0 &&
                bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            umask(previousMask);
            if (!bound || listen(listening.get(), kListenBacklog) != 0) {
                NorvikTrace("the hand-off socket could not be opened: " + std::string(std::strerror(errno)));
                return true; // still the only instance; it just hears nobody
            }
            impl_ =
                std::make_unique<CSingleInstanceImpl>(*this, lock.Release(), listening.Release(), socketPath);
            return true;
        }
        if (CSingleInstanceData::StoreCommandLine(socketPath, commandLine)) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            NorvikTrace("the running NorvikUI did not take this print job; it was not added");
            handOffFailed_ = true;
            return false;
        }
        std::this_thread::sleep_for(kClaimRetryPause);
    }
}

} // namespace orvane
