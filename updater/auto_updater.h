#pragma once

#include "updater/download_progress.h"
#include "updater/version_check.h"
#include "updater/version_record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

class HttpSession;

// What CheckForUpdate and DownloadAndInstall answer; 7 is not used.
enum UpdateCheckResult : int {
    NotConnected = 1,       // no HTTP session, or no network connection
    OpenFailed = 2,         // the URL could not be opened
    EmptyReply = 3,         // the info reply was empty
    DownloadFailed = 4,     // the installer could not be stored completely, or was refused
    NoInstalledVersion = 5, // the program's own version record is missing or all zero
    UpToDate = 6,           // the service offers nothing newer (or its reply was not understood)
    UpdateAvailable = 8,    // the service offers a newer print driver
};

// Keeps the print driver current: asks the service for the current driver
// version and compares it with the one this program stands for; downloads
// the installer, checks its publisher and starts it. One instance per
// operation, on the caller's (window) thread.
class CAutoUpdater {
public:
    CAutoUpdater();          // opens the HTTP session
    virtual ~CAutoUpdater(); // closes it

    // NotConnected, OpenFailed, EmptyReply, NoInstalledVersion, UpToDate or
    // UpdateAvailable.
    int CheckForUpdate();

    // Returns only on failure (1, 2 or 4); on success starts the installer and ends the process with 0
    // after waiting 5000 ms through the exit wait. An installer that passed its check but could not be
    // started is told to the user and gives DownloadFailed.
    int DownloadAndInstall();
    // Why the last DownloadAndInstall failed, in words for the notice; "" after none.
    const std::string& FailureText() const { return failureText_; }

    void SetProgressListener(DownloadProgress listener);
    // How the 5000 ms before the exit are waited (default: sleep); a window passes one that keeps painting.
    void SetExitWait(std::function<void(int milliseconds)> wait);

private:
    int Fail(int result, const char* reason);

    std::unique_ptr<HttpSession> session_; // null when it could not be opened
    DownloadProgress progress_;
    std::function<void(int milliseconds)> exitWait_;
    std::string failureText_;
};

// The message shown when the installer's URL cannot be opened, and its caption.
inline constexpr const char* kUpdateFileMissingText = "Kindly check whether update file is available.";
inline constexpr const char* kUpdaterCaption = "Lumio";

// Why an update did not start, as the notice tells it.
inline constexpr const char* kNoConnectionText =
    "There is no network connection; the update was not started.";
inline constexpr const char* kNotDownloadedText = "The update could not be downloaded; it was not started.";
inline constexpr const char* kNotCheckedText = "The update could not be checked; it was not started.";
inline constexpr const char* kTooLargeText = "The update is larger than 1 GiB; it was not downloaded.";
inline constexpr const char* kNoRoomText =
    "There is no room for the update in your runtime or cache folder; it was not downloaded.";
// Also shown as a message: the update was fine, the system would not run it.
inline constexpr const char* kNotStartedText = "The update was checked but could not be started.";

} // namespace orvane
