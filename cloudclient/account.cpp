/*
 * Signs a user in by key: SignIn turns away an empty one, FetchAccount asks the service for the
 * account behind it, and StoreAccountReply copies the reply into the settings. The key itself is
 * stored last, after the fetch has succeeded. The reply is searched and cut as plain text, not
 * parsed as JSON. In silent mode refusals go to WriteFailure instead of a message box.
 */
#include "account.h"

#include "api_request.h"
#include "diagnostics.h"
#include "platform/message_service.h"
#include "reply_text.h"
#include "settings_store.h"

namespace orvane {

namespace {

constexpr const char* kAccountPath = "/v1/me";
constexpr const char* kSignedInText = "Success! Your driver setup is complete";
constexpr const char* kEmptyKeyText = "Enter Username";
constexpr const char* kKeySwitch = "/KEY=";
constexpr const char* kSilentRefusalPrefix = "sign-in failed: ";
// Carries the prefix itself, because SignIn hands it straight to WriteFailure, not through
// ShowUnlessSilent.
constexpr const char* kSilentEmptyKeyText = "sign-in failed: no key follows /KEY=";

constexpr const char* kTokenError = "JsonWebTokenError";
constexpr const char* kAccountObjectMarker = "\"account\":{";
constexpr const char* kDefaultCoverPageMarker = "\"faxDefaultCoverPage\":";

// A silent sign-in has no window to tell a refusal in; its starter's log
// learns why instead. Success stays quiet there.
void ShowUnlessSilent(bool silent, const std::string& text, MessageIcon icon) {
    if (!silent) {
        ShowMessage(kMessageCaption, text, icon);
    } else if (icon == MessageIcon::Error) {
        WriteFailure(kSilentRefusalPrefix + text);
    }
}

} // namespace

std::optional<std::string> AccountDefaultCoverPage(const std::string& reply) {
    const int account = TextFind(reply, kAccountObjectMarker);
    // Searching from the account object on passes over a member of the same name that stands
    // earlier in the reply.
    const int marker = TextFind(reply, kDefaultCoverPageMarker, account);
    if (account < 0 || marker < 0) {
        return std::nullopt;
    }
    const int valueStart = marker + static_cast<int>(std::string(kDefaultCoverPageMarker).size());
    // With "faxDefaultCoverPage":"cp-1", the value starts 22 characters after the marker and the
    // comma is 6 further on, so "cp-1" is cut out with its quotes, which are then removed.
    const int comma = TextFind(reply, ",", marker);
    return RemoveAll(TextMiddle(reply, valueStart, comma - valueStart), "\"");
}

void StoreAccountReply(const std::string& reply) {
    std::string flat = reply;
    for (const char* markup : {"{", "}", "\""}) {
        flat = RemoveAll(flat, markup);
    }
    // {"userId":"u-1","accountId":"a-2"} is by now userId:u-1,accountId:a-2 and gives two
    // settings; a piece without a colon is skipped.
    for (const auto& piece : SplitText(flat, ",", 0)) {
        const auto parts = SplitText(piece, ":", 0);
        if (parts.size() >= 2) {
            SetSetting(kSettingsSection, parts[0], parts[1]);
        }
    }
    // Runs after the loop so that this value replaces one the loop may have stored under the same
    // name.
    if (const auto coverPage = AccountDefaultCoverPage(reply)) {
        SetSetting(kSettingsSection, "COVERPAGEID", *coverPage);
    }
}

int FetchAccount(const std::string& key, bool silent) {
    // Blanked before the request, so a failed fetch leaves no ids of the previous account behind.
    SetSetting(kSettingsSection, "userId", "");
    SetSetting(kSettingsSection, "accountId", "");

    ApiRequest request;
    request.endpoint = ApiEndpoint::Account;
    request.pathAndQuery = kAccountPath;
    request.headers = EndpointHeaderLines(ApiEndpoint::Account, key);
    request.silent = silent;
    std::string reply;
    const int result = PerformApiRequest(request, reply);
    if (result == kRequestNoHandle) {
        return result;
    }
    // Cleared only once a transfer handle existed: kRequestNoHandle leaves the stored cover page
    // as it was.
    SetSetting(kSettingsSection, "COVERPAGEID", "");
    if (result != kRequestOk) {
        return result;
    }
    // A completed transfer can still carry a refusal, so both error forms are ruled out before
    // anything is stored.
    if (const auto error = ExtractErrorMessage(reply)) {
        ShowUnlessSilent(silent, *error, MessageIcon::Error);
        return kRequestFailedShown;
    }
    if (TextFind(reply, kTokenError) >= 0) {
        ShowUnlessSilent(silent, ExtractReplyMessage(reply), MessageIcon::Error);
        return kRequestFailedShown;
    }
    StoreAccountReply(reply);
    ShowUnlessSilent(silent, kSignedInText, MessageIcon::Information);
    return kRequestOk;
}

SignInOutcome SignIn(const std::string& key, bool silent) {
    if (key.empty()) {
        if (!silent) {
            ShowMessage(kProgramName, kEmptyKeyText, MessageIcon::Warning);
        } else {
            WriteFailure(kSilentEmptyKeyText);
        }
        return SignInOutcome::EmptyKey;
    }
    // Every failure code is negative; returning here keeps the previously stored key, though the
    // ids are already blank.
    if (FetchAccount(key, silent) < 0) {
        return SignInOutcome::Failed;
    }
    SetSetting(kSettingsSection, "USERNAME", key);
    SetSetting(kSettingsSection, "PASSWORD", key);
    return SignInOutcome::SignedIn;
}

std::optional<std::string> SilentSignInKey(const std::string& commandLine) {
    const int found = TextFind(commandLine, kKeySwitch);
    if (found < 0) {
        return std::nullopt;
    }
    // For "setup /KEY=abc" the switch is found at 6 and the key starts at 11; a bare switch gives
    // an empty key, which SignIn reports as EmptyKey.
    return TextTail(commandLine, found + static_cast<int>(std::string(kKeySwitch).size()));
}

} // namespace orvane
