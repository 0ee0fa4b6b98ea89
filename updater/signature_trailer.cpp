/*
 * Finds the signature at the end of a signed file and encodes the trailer that makes it findable.
 * ReadSignedLayout works backwards from the file size: trailer first, then signature length, then
 * content length. It reads through ReadExactlyAt, which leaves the descriptor's own offset alone.
 */
#include "signature_trailer.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr int kBitsPerByte = 8;
constexpr unsigned kByteMask = 0xff;

} // namespace

bool ReadExactlyAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        // pread may deliver less than asked, so each pass resumes after the bytes already in; 0
        // before `count` is reached means the file ended early.
        const ssize_t n = pread(fd, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<SignedFileLayout> ReadSignedLayout(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < kSignatureTrailerBytes) {
        return std::nullopt;
    }
    unsigned char trailer[kSignatureTrailerBytes];
    if (!ReadExactlyAt(fd, trailer, sizeof trailer, size - kSignatureTrailerBytes) ||
        std::memcmp(trailer + kSignatureLengthBytes, kSignatureMagic, kSignatureMagicBytes) != 0) {
        return std::nullopt;
    }
    std::uint32_t signatureBytes = 0;
    // Bytes 00 00 01 2C give 1 * 256 + 44 = 300.
    for (std::size_t i = 0; i < kSignatureLengthBytes; ++i) {
        signatureBytes = (signatureBytes << kBitsPerByte) | trailer[i];
    }
    // Compared by subtraction, which cannot wrap because size is at least the trailer's; this also
    // keeps contentBytes from wrapping below.
    if (signatureBytes == 0 || signatureBytes > kMaxSignatureBytes ||
        signatureBytes > size - kSignatureTrailerBytes) {
        return std::nullopt;
    }
    // A 1000-byte file with a 300-byte signature and the 12-byte trailer has 1000 - 12 - 300 = 688
    // content bytes.
    return SignedFileLayout{size - kSignatureTrailerBytes - signatureBytes, signatureBytes};
}

std::string EncodeSignatureTrailer(std::uint32_t signatureBytes) {
    std::string trailer(kSignatureLengthBytes, '\0');
    for (std::size_t i = 0; i < kSignatureLengthBytes; ++i) {
        // Shifts run 24, 16, 8, 0, the order in which ReadSignedLayout rebuilds the number.
        const unsigned shift = static_cast<unsigned>((kSignatureLengthBytes - 1 - i) * kBitsPerByte);
        trailer[i] = static_cast<char>((signatureBytes >> shift) & kByteMask);
    }
    return trailer + std::string(kSignatureMagic, kSignatureMagicBytes);
}

} // namespace orvane
