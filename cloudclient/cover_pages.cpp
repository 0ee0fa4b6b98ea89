/*
 * Fetches the account's cover pages, scans the reply into identifiers and names, and helps to
 * choose among them. FetchCoverPages sends the request, has error replies shown and hands other
 * replies to ScanCoverPageList. PreselectCoverPage then finds the item to start on, and
 * FindCoverPageId turns a name back into its identifier, pairing the two lists by index.
 */
#include "cover_pages.h"

#include "api_request.h"
#include "platform/message_service.h"
#include "reply_text.h"
#include "settings_store.h"

#include <cctype>

namespace orvane {

namespace {

constexpr const char* kCoverPagesPath = "/coverpages?";
constexpr const char* kTokenError = "JsonWebTokenError";
constexpr std::size_t kMaxLastUsedNameLength = 259;

std::string CoverPageQuery(const std::string& accountId, const std::string& userId) {
    // Identifiers of our own account go in as the service gave them.
    return "accountId=" + accountId + "&userId=" + userId + "&isPublic=true";
}

// Returns true once a message has been shown. The token error is searched for as plain text
// anywhere in the reply, but only when ExtractErrorMessage finds nothing.
bool ShowErrorReply(const std::string& reply) {
    if (const auto error = ExtractErrorMessage(reply)) {
        ShowMessage(kMessageCaption, *error, MessageIcon::Error);
        return true;
    }
    if (TextFind(reply, kTokenError) >= 0) {
        ShowMessage(kMessageCaption, ExtractReplyMessage(reply), MessageIcon::Error);
        return true;
    }
    return false;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The combo box's select-by-prefix started after the first item.
int SelectByPrefix(const std::vector<std::string>& items, const std::string& name) {
    const std::size_t count = items.size();
    // Three items are tried in the order 1, 2, 0, so a later item that begins with the name wins
    // over item 0. An empty list never enters the loop, which keeps the modulo from dividing by
    // zero.
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t index = step % count;
        if (StartsWithIgnoringCase(items[index], name)) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

} // namespace

void ScanCoverPageList(const std::string& reply, const std::string& defaultId, CoverPageList& list) {
    const std::string text = RemoveAll(reply, "\\\"");
    std::string currentId;
    for (const auto& entry : SplitText(text, "},{", 0)) {
        // Splitting at a comma followed by a quote keeps a comma inside a name, so "Plain, blue"
        // stays whole.
        for (std::string pair : SplitText(entry, ",\"", 0)) {
            for (const char* markup : {"[", "]", "\"", "{", "}"}) {
                pair = RemoveAll(pair, markup);
            }
            const auto parts = SplitText(pair, ":", 0);
            if (parts.size() < 2) {
                continue;
            }
            const std::string& key = parts[0];
            const std::string& value = parts[1];
            // The rest of the entry is skipped from here on, so uuid and name count only when they
            // come before file.
            if (key == "file") {
                break;
            }
            if (key == "uuid") {
                list.ids.push_back(value);
                currentId = value;
            } else if (key == "name") {
                // currentId is the uuid read last, so an entry has to give its uuid before its
                // name for the default to be recognised.
                if (TextEquals(defaultId, currentId)) {
                    list.defaultName = value;
                }
                list.names.push_back(value);
            }
        }
    }
}

int FetchCoverPages(const std::string& key, CoverPageList& list) {
    list.ids.clear();
    list.names.clear();
    const std::string userId = GetSetting(kSettingsSection, "userId");
    if (userId.empty()) {
        return kRequestFailedShown;
    }
    const std::string accountId = GetSetting(kSettingsSection, "accountId");
    if (accountId.empty()) {
        return kRequestFailedShown;
    }
    const std::string defaultId = GetSetting(kSettingsSection, "COVERPAGEID");

    ApiRequest request;
    request.endpoint = ApiEndpoint::CoverPages;
    request.pathAndQuery = kCoverPagesPath + CoverPageQuery(accountId, userId);
    request.headers = EndpointHeaderLines(ApiEndpoint::CoverPages, key);
    std::string reply;
    const int result = PerformApiRequest(request, reply);
    if (result != kRequestOk) {
        return result;
    }
    if (ShowErrorReply(reply)) {
        return kRequestFailedShown;
    }
    ScanCoverPageList(reply, defaultId, list);
    return kRequestOk;
}

int PreselectCoverPage(const std::vector<std::string>& items, const std::string& lastUsedName,
                       const std::string& defaultName) {
    // The default name wins over the last used one. If it matches no item the result is -1; the
    // last used name is not tried then.
    const std::string& name = defaultName.empty() ? lastUsedName : defaultName;
    if (name.empty()) {
        return items.empty() ? -1 : 0;
    }
    return SelectByPrefix(items, name);
}

std::string LastUsedCoverPageName() {
    const std::string name = GetSetting(kSettingsSection, "COVERPAGENAME");
    // A name that is too long counts as none instead of being cut: 259 characters are kept, 260
    // give an empty text.
    return name.size() > kMaxLastUsedNameLength ? std::string() : name;
}

// Of several pages with the same name the first one is taken; an unknown name gives an empty text.
std::string FindCoverPageId(const CoverPageList& list, const std::string& name) {
    for (std::size_t i = 0; i < list.names.size() && i < list.ids.size(); ++i) {
        if (TextEquals(list.names[i], name)) {
            return list.ids[i];
        }
    }
    return {};
}

} // namespace orvane
