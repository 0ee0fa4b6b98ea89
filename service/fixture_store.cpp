/*
 * Reads a folder of JSON fixtures into memory and checks their shape before anything can use them.
 * Loading stops at the first problem with an exception that names the file or folder, so a caller
 * gets either a complete store or none. Each section is checked right after it is read, and the
 * outer type is checked before its members are looked up. Lookups afterwards only read what was
 * loaded.
 */
#include "fixture_store.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace orvane::service {

namespace fs = std::filesystem;

namespace {

Json ReadJsonFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    // A parser error does not say which file it came from, so it is rethrown with the path in
    // front and as the same type as the other load failures.
    try {
        return Json::parse(in);
    } catch (const Json::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

void Require(bool condition, const fs::path& file, const std::string& what) {
    if (!condition) {
        throw std::runtime_error(file.string() + ": " + what);
    }
}

// contains is false for anything but an object, so at runs only on a member that exists. A null
// member does not count as a string.
bool IsString(const Json& object, const char* member) {
    return object.contains(member) && object.at(member).is_string();
}

// Clients find the default cover page by scanning for its member followed by
// a comma, so it must not be the last member of the account object.
bool DefaultCoverPageHasSuccessor(const Json& account) {
    // The flag set in one pass is acted on in the next: a member after the cover page returns
    // true, while a cover page in last place lets the loop run out and gives false.
    bool seen = false;
    for (const auto& item : account.items()) {
        if (seen) {
            return true;
        }
        seen = item.key() == "faxDefaultCoverPage";
    }
    return false;
}

void CheckMe(const Json& me, const fs::path& file) {
    Require(me.is_object(), file, "\"me\" must be an object");
    Require(IsString(me, "userId") && IsString(me, "accountId"), file, "\"me\" needs userId and accountId");
    Require(me.contains("account") && me.at("account").is_object(), file, "\"me\" needs an account object");
    const Json& account = me.at("account");
    Require(IsString(account, "faxDefaultCoverPage") && DefaultCoverPageHasSuccessor(account), file,
            "account.faxDefaultCoverPage must be a string followed by another member");
}

void CheckContact(const Json& contact, const fs::path& file) {
    Require(contact.is_object() && IsString(contact, "uuid") && IsString(contact, "name"), file,
            "every contact needs a uuid and a name");
    // The member may be absent, null or a string; the absence test comes first because at throws
    // on a missing name.
    const bool lastNameOk = !contact.contains("lastName") || contact.at("lastName").is_string() ||
                            contact.at("lastName").is_null();
    Require(lastNameOk, file, "lastName must be a string or null");
    const bool faxOk = !contact.contains("faxNumber") || contact.at("faxNumber").is_string() ||
                       contact.at("faxNumber").is_null();
    Require(faxOk, file, "faxNumber must be a string");
}

void CheckContacts(const Json& contacts, const fs::path& file) {
    Require(contacts.is_array(), file, "\"contacts\" must be an array");
    for (const Json& contact : contacts) {
        CheckContact(contact, file);
        // A contact with its own "contacts" array is a group. Its members meet the same rules as
        // top-level contacts, but the check goes just one level down.
        if (contact.contains("contacts")) {
            Require(contact.at("contacts").is_array(), file, "members must be an array");
            for (const Json& member : contact.at("contacts")) {
                CheckContact(member, file);
            }
        }
    }
}

void CheckCoverPages(const Json& coverPages, const fs::path& file) {
    Require(coverPages.is_array(), file, "\"coverPages\" must be an array");
    for (const Json& page : coverPages) {
        Require(page.is_object() && IsString(page, "uuid") && IsString(page, "name") &&
                    IsString(page, "file"),
                file, "every cover page needs uuid, name and file");
    }
}

Account LoadAccount(const fs::path& file) {
    const Json data = ReadJsonFile(file);
    // The order of the tests matters: get throws the parser library's own error on a non-string,
    // which would lack the file name.
    Require(data.is_object() && IsString(data, "key") && !data.at("key").get<std::string>().empty(), file,
            "an account needs a non-empty \"key\"");
    Require(data.contains("me"), file, "an account needs \"me\"");
    Account account;
    account.key = data.at("key").get<std::string>();
    account.me = data.at("me");
    CheckMe(account.me, file);
    // The default stands in only for a missing member. An explicit null is kept and then fails the
    // array check.
    account.contacts = data.value("contacts", Json::array());
    CheckContacts(account.contacts, file);
    account.coverPages = data.value("coverPages", Json::array());
    CheckCoverPages(account.coverPages, file);
    return account;
}

std::vector<fs::path> JsonFilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes loading repeatable, so of two files with the
    // same key the later name is the one reported.
    std::sort(files.begin(), files.end());
    return files;
}

const char* const kCountryMembers[] = {"country", "countryCode", "phoneCode", "mask"};

void CheckCountries(const Json& countries, const fs::path& file) {
    Require(countries.is_array(), file, "countries must be an array of rows");
    for (const Json& row : countries) {
        // The exact size also keeps index within kCountryMembers in the loop below.
        Require(row.is_object() && row.size() == std::size(kCountryMembers), file,
                "every country row has exactly country, countryCode, phoneCode, mask");
        std::size_t index = 0;
        for (const auto& item : row.items()) {
            // This relies on Json keeping members in file order. Sorted by name, mask would come
            // before phoneCode and a correct row would be rejected.
            Require(item.key() == kCountryMembers[index++] && item.value().is_string(), file,
                    "country row members must be strings in the order country, countryCode, phoneCode, mask");
        }
    }
}

} // namespace

FixtureStore FixtureStore::Load(const fs::path& dir) {
    FixtureStore store;
    std::error_code error;
    const fs::path accountsDir = dir / "accounts";
    // With the error argument a missing folder gives false instead of throwing, so the message
    // below is used.
    if (!fs::is_directory(accountsDir, error)) {
        throw std::runtime_error("no accounts folder in " + dir.string());
    }
    for (const fs::path& file : JsonFilesIn(accountsDir)) {
        Account account = LoadAccount(file);
        // The key is copied because the account is moved into the map, while the duplicate message
        // still needs it.
        const std::string key = account.key;
        Require(store.accounts_.emplace(key, std::move(account)).second, file, "duplicate key " + key);
    }
    if (store.accounts_.empty()) {
        throw std::runtime_error("no accounts in " + accountsDir.string());
    }

    const fs::path countriesFile = dir / "countries.json";
    store.countries_ = ReadJsonFile(countriesFile);
    CheckCountries(store.countries_, countriesFile);

    const fs::path serverFile = dir / "server.json";
    const Json server = ReadJsonFile(serverFile);
    Require(server.is_object() && server.contains("printDriverVersion"), serverFile,
            "needs printDriverVersion");
    store.printDriverVersion_ = server.at("printDriverVersion");
    Require(IsString(store.printDriverVersion_, "value") && IsString(store.printDriverVersion_, "updatedAt"),
            serverFile, "printDriverVersion needs value and updatedAt strings");
    store.infoPrecedingMembers_ = server.value("precedingMembers", Json::object());
    Require(store.infoPrecedingMembers_.is_object(), serverFile, "precedingMembers must be an object");

    // weakly_canonical accepts a path that does not exist, leaving a missing folder to the check
    // below. Resolving it here gives ResolveDownload the canonical root that its component
    // comparison depends on.
    store.downloadsDir_ = fs::weakly_canonical(dir / "downloads", error);
    if (error || !fs::is_directory(store.downloadsDir_)) {
        throw std::runtime_error("no downloads folder in " + dir.string());
    }
    return store;
}

// Returns nullptr for an unknown key. The pointer refers to the entry inside the store, so it must
// not be used after the store is gone.
const Account* FixtureStore::FindAccount(const std::string& key) const {
    const auto found = accounts_.find(key);
    return found == accounts_.end() ? nullptr : &found->second;
}

} // namespace orvane::service
