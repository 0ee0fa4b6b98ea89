#pragma once

#include "platform/secret_store.h"

#include <optional>
#include <string>

namespace orvane {

// The login that the HylaFAX client programs (sendfax, faxstat) give a
// server. The user name travels in their environment (FAXUSER); a password,
// when the server asks for one, on their standard input, from the desktop's
// Secret Service. It is never on a command line, in an environment, in a
// file or in a log.
struct HylafaxLogin {
    std::string host; // the server as configured (NORVIK_FAX_HOST): host or host:port
    std::string user; // the HylaFAX user name; empty: the login name of the uid
};

// The login name of this process's uid; empty when it has none.
std::string LoginNameOfThisUser();

// The Secret Service item that keeps the login's password: schema
// "com.orvane.Fax.HylafaxLogin", attributes service "hylafax", host (as
// configured) and user.
SecretName HylafaxPasswordName(const HylafaxLogin& login);

// The attributes as secret-tool takes them, e.g.
// "service hylafax host faxserver:4559 user jane", for telling the user.
std::string HylafaxPasswordAttributes(const HylafaxLogin& login);

// What the client program reads as its standard input: the stored password
// and a line end, or nothing (the server may not ask); never a prompt.
SecretLookup LookUpHylafaxPassword(const HylafaxLogin& login);

// True once the Secret Service holds `password` for the login.
bool StoreHylafaxPassword(const HylafaxLogin& login, const std::string& password);

// The output of a client program without the password it was given: the
// server quotes a PASS command it cannot parse ("500 'PASS a b': Syntax
// error, expecting <CRLF>." for a password with a blank), and the password
// may appear anywhere else too. Both are replaced by kHiddenPassword, so the
// output may go to a log or an outcome.
inline constexpr const char* kHiddenPassword = "(password not shown)";
std::string WithoutPassword(const std::string& output, const std::string& password);

// True when a client program's output says the server refused the login for
// good (HylaFAX's "Login failed: 5xx ...", e.g. "530 Login incorrect." for a
// wrong password, "500 'PASS ': Syntax error, expecting password." for none).
bool LoginRefused(const std::string& output);

// Why the server did not accept the login, given what the Secret Service
// holds for it now. A login refused with a wrong password, or without one
// because none is stored, is final; one refused while the keyring is locked
// or cannot be asked may pass (the keyring may be unlocked later).
struct LoginRefusal {
    bool final = true;
    std::string reason;
};
LoginRefusal WhyLoginRefused(const HylafaxLogin& login, const SecretLookup& password);

} // namespace orvane
