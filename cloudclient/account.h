#pragma once

#include <optional>
#include <string>

namespace orvane {

// Reads the account behind `key` from the service and stores it in the
// settings. 0: stored; -1: unreachable or refused (shown unless silent);
// -2: no transfer handle (nothing shown).
int FetchAccount(const std::string& key, bool silent);

// Stores every name-value pair of a flattened account reply as a setting of
// that name, then the account's default cover page as "COVERPAGEID".
void StoreAccountReply(const std::string& reply);

// The default cover page named inside the reply's "account" object; nullopt
// when the reply has no such object or member.
std::optional<std::string> AccountDefaultCoverPage(const std::string& reply);

enum class SignInOutcome { EmptyKey, Failed, SignedIn };

// Verifies the key and, when the service knows it, stores it as the user's
// key. Messages are suppressed when `silent`.
SignInOutcome SignIn(const std::string& key, bool silent);

// The key of an installer's "/KEY=" switch: everything after it, unchanged.
std::optional<std::string> SilentSignInKey(const std::string& commandLine);

inline constexpr const char* kProgramName = "LumioUI";

} // namespace orvane
