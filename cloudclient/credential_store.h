#pragma once

#include "platform/secret_store.h"

#include <optional>
#include <string>

namespace orvane {

// The desktop's Secret Service (platform/secret_store.h) as the home of the
// settings store's credentials. Secrets are items of the schema
// "com.orvane.Fax" in the default collection, told apart by three
// attributes: "store" (the settings store's folder), "section" and "name",
// each written as SecretAttributeText says.
//
// None of these calls ever writes a secret or an error to any output.

// Where one credential is kept.
struct CredentialName {
    std::string store;
    std::string section;
    std::string name;
};

// True for the names whose values are credentials: "USERNAME" and "PASSWORD".
bool IsCredentialName(const std::string& name);

// The credential's secret; nullopt when there is none, or when no session
// bus or Secret Service answers. A bus address that leads nowhere fails at
// once; a locked keyring may ask the user to unlock it.
std::optional<std::string> LookUpCredential(const CredentialName& credential);

// True once the Secret Service holds `value` (any bytes) for the credential;
// false when no session bus or Secret Service answers or it refused.
bool StoreCredential(const CredentialName& credential, const std::string& value);

} // namespace orvane
