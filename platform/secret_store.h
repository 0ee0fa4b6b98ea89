#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// The desktop's Secret Service (GNOME Keyring, KWallet, ...) reached through
// libsecret. A secret is an item of a schema in the default collection, told
// apart by its attributes. An attribute's value holds the text's bytes with
// '%', control bytes and every byte from 0x80 up written as %XX (upper-case
// hex); every other printable ASCII byte stays as it is. So a value of any
// bytes (a folder, a host) gives valid, distinct attribute text.
//
// None of these calls ever writes a secret or an error to any output.

// Where one secret is kept: the schema's name and the attributes' names and
// values (any bytes), in the schema's order.
struct SecretName {
    std::string schema;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// An attribute value as the Secret Service holds it (see above), e.g. for
// telling a user how to find a secret with secret-tool.
std::string SecretAttributeText(const std::string& bytes);

// True when this process has a session bus to ask: DBUS_SESSION_BUS_ADDRESS
// is set and not empty, or $XDG_RUNTIME_DIR/bus is a socket. Without either
// nothing is asked at all (no bus is started on the program's behalf).
bool SessionBusOffered();

// The secret; nullopt when there is none, or when no session bus or Secret
// Service answers. A bus address that leads nowhere fails at once; a locked
// keyring may ask the user to unlock it.
std::optional<std::string> LookUpSecret(const SecretName& name);

enum class SecretState {
    Found,
    NotStored,   // the Secret Service answered: it holds no such secret
    Locked,      // it holds one, in a keyring that is locked now
    Unreachable, // no session bus, or no Secret Service answered on it
};

struct SecretLookup {
    SecretState state = SecretState::Unreachable;
    std::string secret; // when Found
    std::string why;    // when Unreachable: what failed (never a secret)
};

// Looks the secret up without ever asking the user anything: a locked
// keyring stays locked. For programs that run without a person watching.
SecretLookup LookUpSecretUnattended(const SecretName& name);

// True once the Secret Service holds `value` (any bytes) for the name,
// under `label` (what a keyring manager shows); false when no session bus or
// Secret Service answers or it refused. A locked default keyring may ask the
// user to unlock it.
bool StoreSecret(const SecretName& name, const std::string& label, const std::string& value);

} // namespace orvane
