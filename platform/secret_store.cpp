#include "platform/secret_store.h"

#include <cstdlib>
#include <libsecret/secret.h>
#include <memory>
#include <sys/stat.h>

namespace orvane {

namespace {

constexpr const char* kContentType = "text/plain";
constexpr const char* kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kRuntimeFolderVariable = "XDG_RUNTIME_DIR";
// Where a per-user session bus listens when the address is not exported.
constexpr const char* kRuntimeBusSocket = "/bus";
// libsecret's schemas hold at most this many attributes.
constexpr std::size_t kMostAttributes = 32;

constexpr const char* kHexDigits = "0123456789ABCDEF";
constexpr unsigned kHighNibbleShift = 4;
constexpr unsigned kNibbleMask = 0x0F;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using AttributeTable = std::unique_ptr<GHashTable, HashTableUnref>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// The schema and the attribute table that libsecret takes, with the texts
// they point into; never moved, so those pointers stay valid.
class SecretQuery {
public:
    explicit SecretQuery(const SecretName& name)
        : schemaName_(name.schema), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        schema_.name = schemaName_.c_str();
        schema_.flags = SECRET_SCHEMA_NONE;
        for (const auto& [attribute, value] : name.attributes) {
            names_.push_back(attribute);
            values_.push_back(SecretAttributeText(value));
        }
        for (std::size_t at = 0; at < names_.size() && at < kMostAttributes; ++at) {
            schema_.attributes[at] = {names_[at].c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
            g_hash_table_insert(table_.get(), names_[at].data(), values_[at].data());
        }
    }
    SecretQuery(const SecretQuery&) = delete;
    SecretQuery& operator=(const SecretQuery&) = delete;

    const SecretSchema* schema() const { return &schema_; }
    GHashTable* table() const { return table_.get(); }

private:
    std::string schemaName_;
    std::vector<std::string> names_;
    std::vector<std::string> values_;
    SecretSchema schema_{};
    AttributeTable table_;
};

std::string BytesOf(const SecretValue* value) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(const_cast<SecretValue*>(value), &length);
    return std::string(bytes ? bytes : "", bytes ? length : 0);
}

// The error's text for a log (libsecret's messages never hold a secret),
// and the error freed.
std::string TakeMessage(GError*& error) {
    std::string message = error && error->message ? error->message : "no answer";
    g_clear_error(&error);
    return message;
}

} // namespace

std::string SecretAttributeText(const std::string& bytes) {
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

std::optional<std::string> LookUpSecret(const SecretName& name) {
    if (!SessionBusOffered()) {
        return std::nullopt;
    }
    const SecretQuery query(name);
    GError* error = nullptr;
    const SecretValuePtr value(
        secret_password_lookupv_binary_sync(query.schema(), query.table(), nullptr, &error));
    // A failure is answered like a missing secret; its text is shown nowhere.
    g_clear_error(&error);
    if (!value) {
        return std::nullopt;
    }
    return BytesOf(value.get());
}

SecretLookup LookUpSecretUnattended(const SecretName& name) {
    SecretLookup lookup;
    if (!SessionBusOffered()) {
        lookup.why = "this session has no D-Bus session bus";
        return lookup;
    }
    const SecretQuery query(name);
    GError* error = nullptr;
    // Without SECRET_SEARCH_UNLOCK nothing prompts: a locked item is found
    // as locked, without its secret.
    const ItemList items(secret_service_search_sync(nullptr, query.schema(), query.table(),
                                                    SECRET_SEARCH_LOAD_SECRETS, nullptr, &error));
    if (error) {
        lookup.why = TakeMessage(error);
        return lookup;
    }
    if (!items) {
        lookup.state = SecretState::NotStored;
        return lookup;
    }
    auto* item = static_cast<SecretItem*>(items->data);
    const SecretValuePtr value(secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item));
    if (!value) {
        lookup.state = SecretState::Locked;
        return lookup;
    }
    lookup.state = SecretState::Found;
    lookup.secret = BytesOf(value.get());
    return lookup;
}

bool StoreSecret(const SecretName& name, const std::string& label, const std::string& value) {
    if (!SessionBusOffered()) {
        return false;
    }
    const SecretQuery query(name);
    const SecretValuePtr secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), kContentType));
    GError* error = nullptr;
    const gboolean stored =
        secret_password_storev_binary_sync(query.schema(), query.table(), SECRET_COLLECTION_DEFAULT,
                                           label.c_str(), secret.get(), nullptr, &error);
    g_clear_error(&error);
    return stored;
}

} // namespace orvane
