#include "version_record.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// The marker "\x7f" "ORVANE-VERSION" "\x01" with every bit inverted: this
// program's own copy of it must never be taken for a record when it reads
// its own file.
constexpr std::array<unsigned char, kVersionMarkerBytes> kInvertedMarker = {
    0x80, 0xb0, 0xad, 0xa9, 0xbe, 0xb1, 0xba, 0xd2, 0xa9, 0xba, 0xad, 0xac, 0xb6, 0xb0, 0xb1, 0xfe};
constexpr std::size_t kScanBlockBytes = 64 * 1024;
constexpr int kBitsPerByte = 8;
constexpr unsigned char kAllBits = 0xff;
constexpr std::size_t kVersionParts = 4;
// Three numbers of at most 11 characters each, two points and the NUL.
constexpr std::size_t kVersionTextBytes = 40;

std::array<unsigned char, kVersionMarkerBytes> Marker() {
    std::array<unsigned char, kVersionMarkerBytes> marker{};
    std::transform(kInvertedMarker.begin(), kInvertedMarker.end(), marker.begin(),
                   [](unsigned char c) { return static_cast<unsigned char>(c ^ kAllBits); });
    return marker;
}

// The parts of a record that starts at `record`, nullopt when its check
// bytes do not match.
std::optional<VersionNumber> DecodeRecord(const unsigned char* record) {
    const unsigned char* parts = record + kVersionMarkerBytes;
    const unsigned char* check = parts + kVersionPartBytes;
    for (std::size_t i = 0; i < kVersionPartBytes; ++i) {
        if ((parts[i] ^ kAllBits) != check[i]) {
            return std::nullopt;
        }
    }
    int values[kVersionParts] = {};
    for (std::size_t i = 0; i < kVersionParts; ++i) {
        values[i] = parts[2 * i] | (parts[2 * i + 1] << kBitsPerByte);
    }
    return VersionNumber{values[0], values[1], values[2], values[3]};
}

// Reads as much as there is, up to `count` bytes; -1 on a read error.
ssize_t ReadUpTo(int fd, unsigned char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, buffer + got, count - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

std::optional<VersionNumber> ReadVersionRecord(const std::string& path) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    const auto marker = Marker();
    // Each block starts with the last bytes of the one before, so a record
    // that straddles two reads is still seen whole.
    std::vector<unsigned char> window(kScanBlockBytes + kVersionRecordBytes);
    std::size_t carried = 0;
    for (;;) {
        const ssize_t n = ReadUpTo(file.get(), window.data() + carried, kScanBlockBytes);
        if (n < 0) {
            return std::nullopt;
        }
        const std::size_t filled = carried + static_cast<std::size_t>(n);
        auto from = window.begin();
        const auto end = window.begin() + static_cast<std::ptrdiff_t>(filled);
        for (;;) {
            from = std::search(from, end, marker.begin(), marker.end());
            if (from == end || end - from < static_cast<std::ptrdiff_t>(kVersionRecordBytes)) {
                break;
            }
            if (auto version = DecodeRecord(&*from)) {
                return version;
            }
            ++from;
        }
        if (n == 0) {
            return std::nullopt;
        }
        carried = std::min(filled, kVersionRecordBytes - 1);
        std::memmove(window.data(), window.data() + filled - carried, carried);
    }
}

std::string GetFileVersionString(const std::string& path) {
    const std::optional<VersionNumber> version = ReadVersionRecord(path);
    if (!version ||
        (version->major == 0 && version->minor == 0 && version->build == 0 && version->revision == 0)) {
        return {};
    }
    char text[kVersionTextBytes];
    std::snprintf(text, sizeof text, "%d.%d.%d", version->major, version->minor, version->build);
    return text;
}

} // namespace orvane
