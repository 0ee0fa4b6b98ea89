#include "faxservice/hylafax_login.h"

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

bool StartsWithPermanentCode(std::string_view answer) {
    if (answer.size() < kReplyCodeDigits || answer.front() != kPermanentClass) {
        return false;
    }
    for (std::size_t at = 0; at < kReplyCodeDigits; ++at) {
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
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name) {
        return "";
    }
    return found->pw_name;
}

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

bool LoginRefused(const std::string& output) {
    for (std::size_t at = output.find(kLoginFailed); at != std::string::npos;
         at = output.find(kLoginFailed, at + 1)) {
        if (StartsWithPermanentCode(std::string_view(output).substr(at + kLoginFailed.size()))) {
            return true;
        }
    }
    return false;
}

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
