// The signature block at the end of a downloaded installer and the DER walk
// over it, which Tidewatch runs on bytes from the network before anything
// is started. The whole input is the file. A file that verifies (the seeds
// are installers the development publisher signed) stops verifying when
// one byte of it changes; nothing else ever verifies.
#include "fuzz/fuzz_support.h"
#include "updater/installer_signature.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using orvane::fuzz::Check;

// The bytes as a file of their own, in memory, as Tidewatch checks its
// sealed copy of a download.
int FileOf(const std::string& bytes) {
    const int fd = memfd_create("installer", MFD_CLOEXEC);
    Check(fd >= 0, "a memory file can be made");
    Check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
          "the memory file takes the bytes");
    return fd;
}

std::optional<orvane::VerifiedSignature> Verify(const std::string& bytes) {
    const int fd = FileOf(bytes);
    auto verified = orvane::VerifiedSignatureOf(fd);
    close(fd);
    return verified;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto verified = Verify(bytes);
    if (!verified) {
        return 0;
    }
    Check(!verified->identity.product.empty() && !verified->identity.version.empty(),
          "a verified installer names its product and version");
    // One byte changed anywhere, the program's first or the signature's
    // last, breaks it.
    for (const std::size_t at : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
        std::string altered = bytes;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        Check(!Verify(altered), "a changed byte breaks the signature");
    }
    return 0;
}
