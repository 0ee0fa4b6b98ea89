#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// A signed program file is the program's own bytes, then a detached CMS
// (PKCS#7) signature over exactly those bytes in DER form, then a trailer:
// the DER length as four bytes (most significant first) and the magic text.
inline constexpr char kSignatureMagic[] = "OrvSig01";
inline constexpr std::size_t kSignatureMagicBytes = sizeof kSignatureMagic - 1;
inline constexpr std::size_t kSignatureLengthBytes = 4;
inline constexpr std::size_t kSignatureTrailerBytes = kSignatureLengthBytes + kSignatureMagicBytes;
// Far above any real signature (a certificate and a few hundred bytes), low
// enough that a forged length cannot make the reader take much memory.
inline constexpr std::uint32_t kMaxSignatureBytes = 1u << 20;

struct SignedFileLayout {
    std::uint64_t contentBytes = 0;   // the signed bytes: offset 0 to here
    std::uint32_t signatureBytes = 0; // the DER signature right after them
};

// The layout of the regular file open at `fd`, from its trailer; nullopt
// when it ends in no well-formed trailer.
std::optional<SignedFileLayout> ReadSignedLayout(int fd);

// The trailer for a signature of `signatureBytes` bytes.
std::string EncodeSignatureTrailer(std::uint32_t signatureBytes);

// Reads exactly `count` bytes at `offset`; false when the file is shorter or
// a read fails.
bool ReadExactlyAt(int fd, void* buffer, std::size_t count, std::uint64_t offset);

} // namespace orvane
