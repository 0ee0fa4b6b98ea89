#include "settings_store.h"

#include "platform/file_descriptor.h"

#include "credential_store.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <openssl/evp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// The old registry kept values in a 2000-byte buffer with room for the
// terminating NUL, so 1999 bytes is the longest value that reads back.
constexpr std::size_t kLongestValue = 1999;
// One byte past the longest value with a stored terminator: reading that far
// is enough to tell every too-long value from a readable one.
constexpr std::size_t kValueReadLimit = kLongestValue + 2;

// Encoded names stay well below the 255-byte file-name limit of common file
// systems; longer ones are shortened through a hash.
constexpr std::size_t kLongestEncodedName = 200;
// How much of a shortened name's encoding is kept in front of the hash, so
// that a person looking at the folder still recognises the value.
constexpr std::size_t kShortenedNameLeadBytes = 64;
// Neither mark can come out of percent-encoding (both are themselves
// encoded), so these forms never meet an ordinary encoded name.
constexpr const char* kEmptyNameFileName = "@";
constexpr char kShortenedNameMark = '~';

// Temporary files start with '.', which encoded names never do, so an
// abandoned one is never taken for a value.
constexpr const char* kTempFilePrefix = ".tmp-";
constexpr std::size_t kTempRandomBytes = 8;
constexpr int kTempNameAttempts = 16;

// getpwuid_r's buffer when the system suggests no size.
constexpr std::size_t kPasswdBufferBytes = 16384;
constexpr const char* kStoreFolderName = "Fax";
constexpr const char* kDefaultConfigFolder = "/.config";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kPermissionBits = 07777;
constexpr const char* kHexDigits = "0123456789ABCDEF";
constexpr const char* kLowerHexDigits = "0123456789abcdef";
constexpr unsigned kHighNibbleShift = 4;
constexpr unsigned kNibbleMask = 0x0F;

bool IsKeptInFileName(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == '-';
}

std::string PercentEncoded(const std::string& text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsKeptInFileName(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> kHighNibbleShift];
            encoded += kHexDigits[byte & kNibbleMask];
        }
    }
    return encoded;
}

std::string HexOf(const unsigned char* bytes, std::size_t count) {
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        hex += kLowerHexDigits[bytes[i] >> kHighNibbleShift];
        hex += kLowerHexDigits[bytes[i] & kNibbleMask];
    }
    return hex;
}

// Lower-case hex SHA-256 of the bytes; "" when the digest is unavailable.
std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return HexOf(digest, digestLength);
}

// One safe file-name component per section or value name. Names arrive from
// the network, so nothing of them may steer the path: every byte outside
// [A-Za-z0-9_-] is percent-encoded, which also keeps distinct names apart.
// "" when no safe form can be made.
std::string FileNameFor(const std::string& name) {
    if (name.empty()) {
        return kEmptyNameFileName;
    }
    std::string encoded = PercentEncoded(name);
    if (encoded.size() <= kLongestEncodedName) {
        return encoded;
    }
    const std::string hash = Sha256Hex(name);
    if (hash.empty()) {
        return {};
    }
    return kShortenedNameMark + encoded.substr(0, kShortenedNameLeadBytes) + kShortenedNameMark + hash;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : kPasswdBufferBytes);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

// A relative XDG_CONFIG_HOME is ignored, as the base-directory convention
// asks: it would put the key wherever the program happens to run.
std::string ConfigFolder() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && configHome[0] == '/') {
        return WithoutTrailingSlashes(configHome);
    }
    const std::string home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    return WithoutTrailingSlashes(home) + kDefaultConfigFolder;
}

// mkdir -p, with every folder it makes readable by the user only.
void MakeFolderAndParents(const std::string& path) {
    if (path.empty() || mkdir(path.c_str(), kFolderMode) == 0 || errno != ENOENT) {
        return;
    }
    const std::size_t lastSlash = path.find_last_of('/');
    if (lastSlash == std::string::npos || lastSlash == 0) {
        return;
    }
    MakeFolderAndParents(path.substr(0, lastSlash));
    mkdir(path.c_str(), kFolderMode);
}

// The folder holds the application key: it must be the user's own and closed
// to everybody else. A wider folder of the user's (an older install, a umask
// of 000) is tightened; somebody else's is not used at all.
bool MakeUserOnly(const FileDescriptor& folder) {
    struct stat info {};
    if (fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    if ((info.st_mode & kPermissionBits) == kFolderMode) {
        return true;
    }
    return fchmod(folder.get(), kFolderMode) == 0;
}

FileDescriptor OpenStoreFolder() {
    const std::string config = ConfigFolder();
    if (config.empty()) {
        return {};
    }
    const std::string store = config + "/" + kStoreFolderName;
    if (mkdir(store.c_str(), kFolderMode) != 0 && errno == ENOENT) {
        MakeFolderAndParents(config);
        mkdir(store.c_str(), kFolderMode);
    }
    FileDescriptor folder(open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || !MakeUserOnly(folder)) {
        return {};
    }
    return folder;
}

// The section's folder, made when missing; never reached through a link.
FileDescriptor OpenSectionFolder(const std::string& section) {
    const std::string fileName = FileNameFor(section);
    if (fileName.empty()) {
        return {};
    }
    const FileDescriptor store = OpenStoreFolder();
    if (!store.valid()) {
        return {};
    }
    mkdirat(store.get(), fileName.c_str(), kFolderMode);
    FileDescriptor folder(
        openat(store.get(), fileName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() || !MakeUserOnly(folder)) {
        return {};
    }
    return folder;
}

// Up to `limit` bytes of a regular file; false when it cannot be read.
bool ReadAtMost(const FileDescriptor& file, std::size_t limit, std::string& bytes) {
    bytes.assign(limit, '\0');
    std::size_t total = 0;
    while (total < limit) {
        const ssize_t got = read(file.get(), bytes.data() + total, limit - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    bytes.resize(total);
    return true;
}

// Another tool may have stored the value with its C terminator.
std::string WithoutOneTrailingNul(std::string bytes) {
    if (!bytes.empty() && bytes.back() == '\0') {
        bytes.pop_back();
    }
    return bytes;
}

// The value as callers see it: a value too long for their buffer is "".
std::string ValueWithinLimit(std::string bytes) {
    bytes = WithoutOneTrailingNul(std::move(bytes));
    if (bytes.size() > kLongestValue) {
        return {};
    }
    return bytes;
}

// The value of a regular file; nullopt when there is none or it cannot be
// read.
std::optional<std::string> ReadValueFile(const FileDescriptor& section, const std::string& fileName) {
    // O_NONBLOCK: a planted FIFO must not hang the program at open.
    const FileDescriptor file(
        openat(section.get(), fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string bytes;
    if (!ReadAtMost(file, kValueReadLimit, bytes)) {
        return std::nullopt;
    }
    return ValueWithinLimit(std::move(bytes));
}

// Unique enough for a temporary name; O_EXCL settles any clash.
std::string TempNameSuffix() {
    unsigned char random[kTempRandomBytes];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof random)) {
        return HexOf(random, sizeof random);
    }
    static std::atomic<unsigned> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec) + "-" + std::to_string(counter++);
}

// A new, empty, user-only file beside the value, under a name of its own.
FileDescriptor CreateTempFile(const FileDescriptor& section, std::string& tempName) {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        tempName = kTempFilePrefix + TempNameSuffix();
        FileDescriptor file(openat(section.get(), tempName.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (file.valid()) {
            // The umask may have taken bits away; never more than 0600 anyway.
            if (fchmod(file.get(), kFileMode) != 0) {
                unlinkat(section.get(), tempName.c_str(), 0);
                return {};
            }
            return file;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

// Several print jobs write at once and any of them may be killed: the value
// is written in full to a temporary file, made durable, then renamed over
// the old one, so a reader sees the old or the new value and never a part.
// True once the new value is in place.
bool WriteValue(const FileDescriptor& section, const std::string& fileName, const std::string& value) {
    std::string tempName;
    FileDescriptor temp = CreateTempFile(section, tempName);
    if (!temp.valid()) {
        return false;
    }
    const bool complete = WriteAll(temp.get(), value) && fsync(temp.get()) == 0 && temp.Close();
    if (!complete || renameat(section.get(), tempName.c_str(), section.get(), fileName.c_str()) != 0) {
        unlinkat(section.get(), tempName.c_str(), 0);
        return false;
    }
    // Makes the rename itself survive a power loss.
    fsync(section.get());
    return true;
}

CredentialName CredentialOf(const std::string& section, const std::string& name) {
    return {SettingsStoreFolder(), section, name};
}

// Every successful write to the Secret Service removes the plain file, so a
// plain file beside a secret was written later, by a run that found no
// Secret Service (an installer's sign-in without a session bus, a keyring
// that stayed locked): it holds the newer value.
std::string ReadCredential(const FileDescriptor& section, const std::string& fileName,
                           const CredentialName& credential) {
    if (section.valid() && !fileName.empty()) {
        if (auto plain = ReadValueFile(section, fileName)) {
            return std::move(*plain);
        }
    }
    if (auto secret = LookUpCredential(credential)) {
        return ValueWithinLimit(std::move(*secret));
    }
    return {};
}

// A credential goes to the Secret Service when one answers, and its plain
// file (left by a run without one, or by an earlier version) goes once the
// secret is stored. Without a Secret Service the plain file, readable by the
// user only, holds it.
void WriteCredential(const FileDescriptor& section, const std::string& fileName,
                     const CredentialName& credential, const std::string& value) {
    const bool stored = StoreCredential(credential, value);
    if (!section.valid() || fileName.empty()) {
        return;
    }
    if (!stored) {
        WriteValue(section, fileName, value);
        return;
    }
    if (unlinkat(section.get(), fileName.c_str(), 0) == 0) {
        fsync(section.get());
    } else if (errno != ENOENT) {
        // A plain file that cannot go would outrank the secret: it takes the
        // same value.
        WriteValue(section, fileName, value);
    }
}

} // namespace

std::string SettingsStoreFolder() {
    try {
        const std::string config = ConfigFolder();
        if (config.empty()) {
            return {};
        }
        return config + "/" + kStoreFolderName + "/";
    } catch (...) {
        return {};
    }
}

std::string GetSetting(const std::string& section, const std::string& name) {
    try {
        const FileDescriptor folder = OpenSectionFolder(section);
        const std::string fileName = FileNameFor(name);
        if (IsCredentialName(name)) {
            return ReadCredential(folder, fileName, CredentialOf(section, name));
        }
        if (!folder.valid() || fileName.empty()) {
            return {};
        }
        return ReadValueFile(folder, fileName).value_or(std::string());
    } catch (...) {
        return {};
    }
}

void SetSetting(const std::string& section, const std::string& name, const std::string& value) {
    try {
        const FileDescriptor folder = OpenSectionFolder(section);
        const std::string fileName = FileNameFor(name);
        if (IsCredentialName(name)) {
            WriteCredential(folder, fileName, CredentialOf(section, name), value);
            return;
        }
        if (!folder.valid() || fileName.empty()) {
            return;
        }
        WriteValue(folder, fileName, value);
    } catch (...) {
    }
}

} // namespace orvane
