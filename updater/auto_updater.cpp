#include "auto_updater.h"

#include "platform/message_service.h"
#include "updater/installer_download.h"
#include "updater/installer_launch.h"
#include "updater/network_state.h"
#include "updater/update_addresses.h"
#include "updater/updater_http.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kAgentName = "AutoUpdateAgent";
// The running program's own file, even when its path has been replaced meanwhile.
constexpr const char* kOwnProgramFile = "/proc/self/exe";
constexpr std::size_t kInfoReplyBytes = 4096;
constexpr int kExitWaitMs = 5000;
constexpr int kInstallerStartedExitStatus = 0;

void Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

CAutoUpdater::CAutoUpdater() : session_(HttpSession::Open(kAgentName)), exitWait_(Sleep) {}

CAutoUpdater::~CAutoUpdater() = default;

void CAutoUpdater::SetProgressListener(DownloadProgress listener) {
    progress_ = std::move(listener);
}

void CAutoUpdater::SetExitWait(std::function<void(int milliseconds)> wait) {
    exitWait_ = wait ? std::move(wait) : Sleep;
}

int CAutoUpdater::CheckForUpdate() {
    if (!session_ || !IsMachineConnected()) {
        return NotConnected;
    }
    std::unique_ptr<HttpRequest> request = session_->OpenUrl(InfoUrl());
    if (!request) {
        return OpenFailed;
    }
    // One read only: whatever a longer reply holds past it is never seen.
    char buffer[kInfoReplyBytes] = {};
    const std::int64_t got = request->Read(buffer, sizeof buffer);
    request.reset();
    if (got <= 0) {
        return EmptyReply;
    }
    const std::string reply(buffer, static_cast<std::size_t>(got));
    // The version record of this very program stands for the installed driver.
    const std::string installed = GetFileVersionString(kOwnProgramFile);
    if (installed.empty()) {
        return NoInstalledVersion;
    }
    return IsNewerVersion(reply, installed) == 1 ? UpdateAvailable : UpToDate;
}

int CAutoUpdater::DownloadAndInstall() {
    if (!session_ || !IsMachineConnected()) {
        return NotConnected;
    }
    const std::string localPath = LocalInstallerPath();
    StoredFileIdentity stored;
    switch (DownloadInstaller(*session_, InstallerUrl(), localPath, progress_, stored)) {
    case DownloadOutcome::CannotOpen:
        ShowMessage(kUpdaterCaption, kUpdateFileMissingText, MessageIcon::None, MessageButtons::Ok);
        return OpenFailed;
    case DownloadOutcome::CannotCreate:
    case DownloadOutcome::Incomplete:
        return DownloadFailed; // a partial file stays; the next attempt replaces it
    case DownloadOutcome::Stored:
        break;
    }
    if (!StartVerifiedInstaller(localPath, stored)) {
        unlink(localPath.c_str());
        return DownloadFailed;
    }
    // The installer replaces this program, which must be gone by then.
    exitWait_(kExitWaitMs);
    std::exit(kInstallerStartedExitStatus);
}

} // namespace orvane
