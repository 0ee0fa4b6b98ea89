#include "credential_store.h"

namespace orvane {

namespace {

constexpr const char* kSchemaName = "com.orvane.Fax";
// The store folder belongs to the attributes: each configuration home (a
// second one of the same user, a test's) keeps credentials of its own, just
// as it keeps files of its own.
constexpr const char* kStoreAttribute = "store";
constexpr const char* kSectionAttribute = "section";
constexpr const char* kNameAttribute = "name";
constexpr const char* kLabelPrefix = "Orvane Fax ";

SecretName SecretNameOf(const CredentialName& credential) {
    return {kSchemaName,
            {{kStoreAttribute, credential.store},
             {kSectionAttribute, credential.section},
             {kNameAttribute, credential.name}}};
}

} // namespace

bool IsCredentialName(const std::string& name) {
    return name == "USERNAME" || name == "PASSWORD";
}

std::optional<std::string> LookUpCredential(const CredentialName& credential) {
    // Failures are answered by falling back to the plain store.
    return LookUpSecret(SecretNameOf(credential));
}

bool StoreCredential(const CredentialName& credential, const std::string& value) {
    return StoreSecret(SecretNameOf(credential), kLabelPrefix + SecretAttributeText(credential.name), value);
}

} // namespace orvane
