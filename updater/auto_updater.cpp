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
#include <variant>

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

// The service's info reply: what one read of at most kInfoReplyBytes
// returns. The result code of the failure otherwise.
std::variant<std::string, int> ReadInfoReply(HttpSession& session) {
    std::unique_ptr<HttpRequest> request = session.OpenUrl(InfoUrl());
    if (!request) {
        return OpenFailed;
    }
    // One read only: whatever a longer reply holds past it is never seen.
    char buffer[kInfoReplyBytes] = {};
    const std::int64_t got = request->Read(buffer, sizeof buffer);
    if (got <= 0) {
        return EmptyReply;
    }
    return std::string(buffer, static_cast<std::size_t>(got));
}

// What the installer must be: of the version the service announces now
// (0.0.0, which nothing matches, when it announces none) and newer than
// the version this program stands for.
ExpectedInstaller ExpectedFromService(HttpSession& session) {
    const std::string installed = GetFileVersionString(kOwnProgramFile);
    if (installed.empty()) {
        return ExpectedInstaller{}; // without a version of its own nothing is known to be newer
    }
    const auto reply = ReadInfoReply(session);
    const auto* text = std::get_if<std::string>(&reply);
    const std::optional<VersionNumber> announced = text ? AnnouncedVersion(*text) : std::nullopt;
    return ExpectedInstaller{announced.value_or(VersionNumber{}), ParseVersion(installed)};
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
    const auto reply = ReadInfoReply(*session_);
    if (const int* failure = std::get_if<int>(&reply)) {
        return *failure;
    }
    // The version record of this very program stands for the installed driver.
    const std::string installed = GetFileVersionString(kOwnProgramFile);
    if (installed.empty()) {
        return NoInstalledVersion;
    }
    return IsNewerVersion(std::get<std::string>(reply), installed) == 1 ? UpdateAvailable : UpToDate;
}

int CAutoUpdater::Fail(int result, const char* reason) {
    failureText_ = reason;
    return result;
}

int CAutoUpdater::DownloadAndInstall() {
    failureText_.clear();
    if (!session_ || !IsMachineConnected()) {
        return Fail(NotConnected, kNoConnectionText);
    }
    const ExpectedInstaller expected = ExpectedFromService(*session_);
    std::string localPath;
    StoredFileIdentity stored;
    switch (
        DownloadInstaller(*session_, InstallerUrl(), LocalInstallerPathFor, progress_, localPath, stored)) {
    case DownloadOutcome::CannotOpen:
        ShowMessage(kUpdaterCaption, kUpdateFileMissingText, MessageIcon::None, MessageButtons::Ok);
        return Fail(OpenFailed, kNotDownloadedText);
    case DownloadOutcome::TooLarge:
        return Fail(DownloadFailed, kTooLargeText);
    case DownloadOutcome::NoRoom:
        return Fail(DownloadFailed, kNoRoomText);
    case DownloadOutcome::CannotCreate:
    case DownloadOutcome::Incomplete:
        return Fail(DownloadFailed, kNotDownloadedText); // nothing of it is left behind
    case DownloadOutcome::Stored:
        break;
    }
    const InstallerStart start = StartVerifiedInstaller(localPath, stored, expected);
    // It runs, if at all, from its sealed copy: the download is of no more use.
    unlink(localPath.c_str());
    switch (start) {
    case InstallerStart::Refused:
        return Fail(DownloadFailed, kNotCheckedText);
    case InstallerStart::NotStarted:
        // The installer passed but never ran: ending as if it had would leave
        // the user believing the driver is being updated.
        ShowMessage(kUpdaterCaption, kNotStartedText, MessageIcon::Error, MessageButtons::Ok);
        return Fail(DownloadFailed, kNotStartedText);
    case InstallerStart::Started:
        break;
    }
    // The installer replaces this program, which must be gone by then.
    exitWait_(kExitWaitMs);
    std::exit(kInstallerStartedExitStatus);
}

} // namespace orvane
