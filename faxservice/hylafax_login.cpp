/*
 * Ties a HylaFAX login, a host and a user, to its password in the Secret Service, and interprets
 * what the client programs print about logging in. Storing and looking up go through the same
 * secret name, so they agree on schema and attributes. Output is scrubbed in two passes, first of
 * the known password and then of quoted PASS commands. A refusal is recognised from the text
 * alone; the state of the password lookup then decides how it is explained.
 */
#include "faxservice/hylafax_login.h"

#include <algorithm>
#include <cctype>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kSchemaName = "com.orvane.Fax.HylafaxLogin";
constexpr const char* kServiceAttribute = "service";
constexpr const char* kServiceName = "hylafax";
constexpr const char* kHostAttribute = "host";
constexpr const char* kUserAttribute = "user";
constexpr const char* kLabelPrefix = "HylaFAX login ";
constexpr const char* kStoreCommand = "norvik-faxd --store-password";
// The client programs report a failed login as "Login failed: " and the
// server's answer: a three-digit code, 5xx for a refusal for good.
constexpr std::string_view kLoginFailed = "Login failed: ";
constexpr char kPermanentClass = '5';
constexpr std::size_t kReplyCodeDigits = 3;
constexpr std::size_t kPasswdBufferSize = 16384;
// How the server quotes a PASS command it refused: "'PASS <password>'".
constexpr std::string_view kQuotedPassCommand = "'PASS ";
constexpr char kQuote = '\'';

// Replaces what follows each quoted PASS command up to the last quote of
// its line (the password may hold quotes itself).
std::string WithoutQuotedPassCommands(std::string text) {
    for (std::size_t at = text.find(kQuotedPassCommand); at != std::string::npos;
         at = text.find(kQuotedPassCommand, at + 1)) {
        const std::size_t start = at + kQuotedPassCommand.size();
        const std::size_t lineEnd = std::min(text.find('\n', start), text.size());
        // The search starts at the line's last character, so a quote on a later line is not taken
        // for the closing one.
        const std::size_t lastQuote = text.rfind(kQuote, lineEnd == 0 ? 0 : lineEnd - 1);
        // Without a closing quote, rfind can land on the quote that opens the command, before
        // start; everything up to the line's end is then hidden. With 'PASS a'b' the last quote is
        // the one after b, so a'b is replaced whole.
        const std::size_t end = lastQuote != std::string::npos && lastQuote >= start ? lastQuote : lineEnd;
        text.replace(start, end - start, kHiddenPassword);
    }
    return text;
}

// Looks at the first three characters only: "530 x" passes, while "421 x" (another class), "53"
// (too short) and "5x0" (not all digits) do not.
bool StartsWithPermanentCode(std::string_view answer) {
    if (answer.size() < kReplyCodeDigits || answer.front() != kPermanentClass) {
        return false;
    }
    for (std::size_t at = 0; at < kReplyCodeDigits; ++at) {
        // isdigit is undefined for negative values, which a plain char above 127 can have, hence
        // the cast.
        if (!std::isdigit(static_cast<unsigned char>(answer[at]))) {
            return false;
        }
    }
    return true;
}

std::string Whose(const HylafaxLogin& login) {
    return "the HylaFAX server " + login.host + " did not accept the login of user " + login.user;
}

} // namespace

std::string LoginNameOfThisUser() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(kPasswdBufferSize);
    // getpwuid_r returns 0 with a null result when the uid has no entry, so both are checked. The
    // name points into buffer and is copied into the returned string before buffer is freed.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name) {
        return "";
    }
    return found->pw_name;
}

// Changing the schema, an attribute name or the service value changes the name that lookups use,
// so it would no longer match passwords stored before.
SecretName HylafaxPasswordName(const HylafaxLogin& login) {
    return {kSchemaName,
            {{kServiceAttribute, kServiceName}, {kHostAttribute, login.host}, {kUserAttribute, login.user}}};
}

std::string HylafaxPasswordAttributes(const HylafaxLogin& login) {
    std::string text;
    for (const auto& [name, value] : HylafaxPasswordName(login).attributes) {
        text += (text.empty() ? "" : " ") + name + " " + SecretAttributeText(value);
    }
    return text;
}

SecretLookup LookUpHylafaxPassword(const HylafaxLogin& login) {
    return LookUpSecretUnattended(HylafaxPasswordName(login));
}

bool StoreHylafaxPassword(const HylafaxLogin& login, const std::string& password) {
    return StoreSecret(HylafaxPasswordName(login),
                       kLabelPrefix + SecretAttributeText(login.user) + "@" + SecretAttributeText(login.host),
                       password);
}

std::string WithoutPassword(const std::string& output, const std::string& password) {
    std::string text = output;
    // An empty password would match at every position and the loop would never end.
    if (!password.empty()) {
        for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at)) {
            text.replace(at, password.size(), kHiddenPassword);
            // Moving past the replacement keeps the search from matching inside it, which could
            // repeat forever if the password were part of the placeholder.
            at += std::string_view(kHiddenPassword).size();
        }
    }
    return WithoutQuotedPassCommands(std::move(text));
}

bool LoginRefused(const std::string& output) {
    for (std::size_t at = output.find(kLoginFailed); at != std::string::npos;
         at = output.find(kLoginFailed, at + 1)) {
        // An answer with another code does not end the search: after "Login failed: 421", a later
        // "Login failed: 530" still counts as refused.
        if (StartsWithPermanentCode(std::string_view(output).substr(at + kLoginFailed.size()))) {
            return true;
        }
    }
    return false;
}

// The flag is true where a password was found or none is stored, which storing the right one can
// mend, and false where the keyring could not be read.
LoginRefusal WhyLoginRefused(const HylafaxLogin& login, const SecretLookup& password) {
    switch (password.state) {
    case SecretState::Found:
        return {true, Whose(login) + " (the password stored for it is wrong; store the right one with " +
                          kStoreCommand + ")"};
    case SecretState::NotStored:
        return {true, Whose(login) + " (it asks for a password and none is stored; store it with " +
                          kStoreCommand + ")"};
    case SecretState::Locked:
        return {false, Whose(login) + " without a password: the keyring that holds it is locked"};
    case SecretState::Unreachable:
        break;
    }
    return {false,
            Whose(login) + " without a password: the Secret Service cannot be asked (" + password.why + ")"};
}

} // namespace orvane
