#pragma once

#include <optional>
#include <string>

namespace orvane {

// The desktop's Secret Service (GNOME Keyring, KWallet, ...) reached through
// libsecret, as the home of the settings store's credentials. Secrets are
// items of the schema "com.orvane.Fax" in the default collection, told apart
// by three attributes: "store" (the settings store's folder), "section" and
// "name". An attribute holds the text's bytes with '%', control bytes and
// every byte from 0x80 up written as %XX (upper-case hex); every other
// printable ASCII byte stays as it is. So a store folder of any bytes gives
// valid, distinct attribute text.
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

// True when this process has a session bus to ask: DBUS_SESSION_BUS_ADDRESS
// is set and not empty, or $XDG_RUNTIME_DIR/bus is a socket. Without either
// nothing is asked at all (no bus is started on the program's behalf).
bool SessionBusOffered();

// The credential's secret; nullopt when there is none, or when no session
// bus or Secret Service answers. A bus address that leads nowhere fails at
// once; a locked keyring may ask the user to unlock it.
std::optional<std::string> LookUpCredential(const CredentialName& credential);

// True once the Secret Service holds `value` (any bytes) for the credential;
// false when no session bus or Secret Service answers or it refused.
bool StoreCredential(const CredentialName& credential, const std::string& value);

} // namespace orvane
