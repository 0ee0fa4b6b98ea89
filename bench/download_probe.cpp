// Tidewatch's installer download in a process of its own: the updater's
// HTTPS layer and copy loop store the file, then the updater's check of the
// stored installer (its signature by the publisher that signed this very
// program) runs, as it does before an installer is started. The download
// benchmark times this program against the curl program.
//
// download_probe URL FILE   (exit 0 when stored and signed by our publisher)

#include "platform/file_descriptor.h"
#include "updater/installer_download.h"
#include "updater/installer_signature.h"
#include "updater/updater_http.h"

#include <cstdio>
#include <fcntl.h>

namespace {

constexpr int kExitStoredAndSigned = 0;
constexpr int kExitDownloadFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitSignatureRefused = 3;
constexpr const char* kUserAgent = "AutoUpdateAgent";

bool SignedByOurPublisher(const char* path) {
    const auto publisher = orvane::PublisherOfRunningProgram();
    orvane::FileDescriptor installer(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return publisher && installer.valid() && orvane::IsSignedByPublisher(installer.get(), *publisher);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: download_probe URL FILE\n", stderr);
        return kExitBadArguments;
    }
    auto session = orvane::HttpSession::Open(kUserAgent);
    orvane::StoredFileIdentity stored;
    std::string storedPath;
    const std::string file = argv[2];
    if (!session || orvane::DownloadInstaller(
                        *session, argv[1], [&file](std::int64_t) { return file; }, {}, storedPath, stored) !=
                        orvane::DownloadOutcome::Stored) {
        return kExitDownloadFailed;
    }
    return SignedByOurPublisher(argv[2]) ? kExitStoredAndSigned : kExitSignatureRefused;
}
