#include "credential_store.h"

#include <cstdlib>
#include <libsecret/secret.h>
#include <memory>
#include <sys/stat.h>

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
constexpr const char* kContentType = "text/plain";
constexpr const char* kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kRuntimeFolderVariable = "XDG_RUNTIME_DIR";
// Where a per-user session bus listens when the address is not exported.
constexpr const char* kRuntimeBusSocket = "/bus";

constexpr const char* kHexDigits = "0123456789ABCDEF";
constexpr unsigned kHighNibbleShift = 4;
constexpr unsigned kNibbleMask = 0x0F;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

const SecretSchema& CredentialSchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = kSchemaName;
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {kStoreAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {kSectionAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {kNameAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

// D-Bus carries attributes as UTF-8 text, but a folder may be any bytes.
std::string AttributeText(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= kFirstPrintable && byte < kDelete && byte != '%') {
            text += c;
        } else {
            text += '%';
            text += kHexDigits[byte >> kHighNibbleShift];
            text += kHexDigits[byte & kNibbleMask];
        }
    }
    return text;
}

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using AttributeTable = std::unique_ptr<GHashTable, HashTableUnref>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// The attribute table that libsecret takes, with the texts it points into;
// never moved, so those pointers stay valid.
struct CredentialAttributes {
    explicit CredentialAttributes(const CredentialName& credential)
        : store(AttributeText(credential.store)), section(AttributeText(credential.section)),
          name(AttributeText(credential.name)), table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table.get(), const_cast<char*>(kStoreAttribute), store.data());
        g_hash_table_insert(table.get(), const_cast<char*>(kSectionAttribute), section.data());
        g_hash_table_insert(table.get(), const_cast<char*>(kNameAttribute), name.data());
    }
    CredentialAttributes(const CredentialAttributes&) = delete;
    CredentialAttributes& operator=(const CredentialAttributes&) = delete;

    std::string store;
    std::string section;
    std::string name;
    AttributeTable table;
};

// Failures are answered by falling back to the plain store; their text is
// not shown anywhere.
void Discard(GError*& error) {
    g_clear_error(&error);
}

} // namespace

bool IsCredentialName(const std::string& name) {
    return name == "USERNAME" || name == "PASSWORD";
}

bool SessionBusOffered() {
    if (const char* address = std::getenv(kSessionBusVariable); address && *address) {
        return true;
    }
    // GLib would go on to start a bus through X11 when this is missing too;
    // a silent sign-in from an installer must not leave one behind.
    const char* runtime = std::getenv(kRuntimeFolderVariable);
    if (!runtime || !*runtime) {
        return false;
    }
    const std::string socketPath = std::string(runtime) + kRuntimeBusSocket;
    struct stat info {};
    return stat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::optional<std::string> LookUpCredential(const CredentialName& credential) {
    if (!SessionBusOffered()) {
        return std::nullopt;
    }
    const CredentialAttributes attributes(credential);
    GError* error = nullptr;
    const SecretValuePtr value(
        secret_password_lookupv_binary_sync(&CredentialSchema(), attributes.table.get(), nullptr, &error));
    Discard(error);
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes ? bytes : "", bytes ? length : 0);
}

bool StoreCredential(const CredentialName& credential, const std::string& value) {
    if (!SessionBusOffered()) {
        return false;
    }
    const CredentialAttributes attributes(credential);
    const SecretValuePtr secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), kContentType));
    const std::string label = kLabelPrefix + attributes.name;
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(&CredentialSchema(), attributes.table.get(),
                                                               SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                               secret.get(), nullptr, &error);
    Discard(error);
    return stored;
}

} // namespace orvane
