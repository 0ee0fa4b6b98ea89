/*
 * Implements the service's HTTP API on top of stored fixtures. InstallRoutes registers the
 * handlers; a handler builds a Reply and hands it to the fault object's Deliver, which can put a
 * fault in its place. Keyed operations first look up the account from the Authorization header and
 * answer 401 without one. Sending a fax is the operation that stores something: its form parts go
 * to the outbox once the checks have passed. The handlers hold the ServiceContext by reference, so
 * it must outlive the server.
 */
#include "api_routes.h"

#include "download_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvane::service {

namespace {

// The trailing space belongs to the prefix, so what follows it is exactly the key: "Driver abc"
// gives "abc".
constexpr const char* kAuthorizationScheme = "Driver ";
// Used both for the route pattern and for cutting the path in DownloadReply, so the two stay in
// step.
constexpr const char* kDownloadsPrefix = "/Veltro-storage/downloads/";
constexpr std::size_t kDefaultContactLimit = 100;
constexpr const char* kOrderAscending = "name asc";
constexpr const char* kOrderDescending = "name desc";

// ---- replies shared by several operations ----------------------------------

Json ErrorList(std::initializer_list<std::string> reasons) {
    // The result has the form {"errors": [{"error": "No document"}]}, with one entry per reason in
    // the order given.
    Json errors = Json::array();
    for (const std::string& reason : reasons) {
        errors.push_back(Json{{"error", reason}});
    }
    return Json{{"errors", errors}};
}

Reply BadRequest(const std::string& reason) {
    return JsonReply(400, ErrorList({reason}));
}

// What the real service answers for a missing or unknown key; clients tell it
// from other failures by its name, so the wording matters.
Reply Unauthorized() {
    Json body;
    body["name"] = "JsonWebTokenError";
    body["message"] = "JsonWebTokenError";
    return JsonReply(401, body);
}

Reply NotFound() {
    return JsonReply(404, Json{{"message", "Not found"}});
}

// ---- the key -----------------------------------------------------------------

const Account* Authenticate(const httplib::Request& request, const FixtureStore& fixtures) {
    // A missing header reads as an empty string, which fails the prefix test and so counts as
    // having no key.
    const std::string header = request.get_header_value("Authorization");
    const std::string scheme = kAuthorizationScheme;
    if (!header.starts_with(scheme)) {
        return nullptr;
    }
    return fixtures.FindAccount(header.substr(scheme.size()));
}

// ---- /v1/contacts ------------------------------------------------------------

std::string Lowercase(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which plain
    // char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Gives an empty string when the member is missing, null or not text, so callers can search and
// sort contacts without checking each one.
std::string TextMember(const Json& object, const char* member) {
    const auto found = object.find(member);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only the haystack is lowered here; the caller must pass a needle already in lower case, or it
// will not be found.
bool ContainsIgnoringCase(const std::string& haystack, const std::string& lowercaseNeedle) {
    return Lowercase(haystack).find(lowercaseNeedle) != std::string::npos;
}

bool MatchesQuery(const Json& contact, const std::string& lowercaseQuery) {
    // An empty query keeps every contact. The query is looked for as a whole within one member at
    // a time, so "anna smith" does not match a contact with the name "Anna" and the last name
    // "Smith".
    return lowercaseQuery.empty() || ContainsIgnoringCase(TextMember(contact, "name"), lowercaseQuery) ||
           ContainsIgnoringCase(TextMember(contact, "lastName"), lowercaseQuery) ||
           ContainsIgnoringCase(TextMember(contact, "faxNumber"), lowercaseQuery);
}

// A contact in reply form, members always in the same order; only top-level
// contacts carry the (possibly empty) list of members.
Json ContactObject(const Json& contact, bool topLevel) {
    Json out;
    out["uuid"] = contact.at("uuid");
    out["name"] = contact.at("name");
    out["lastName"] = contact.contains("lastName") ? contact.at("lastName") : Json(nullptr);
    out["faxNumber"] = TextMember(contact, "faxNumber");
    out["isOrganization"] = contact.value("isOrganization", false);
    if (topLevel) {
        out["contacts"] = Json::array();
        for (const Json& member : contact.value("contacts", Json::array())) {
            // Passing false ends the recursion after one level, so members of a member are not
            // listed.
            out["contacts"].push_back(ContactObject(member, false));
        }
    }
    return out;
}

bool ParseLimit(const std::string& text, std::size_t& limit) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, limit);
    // The whole text must be a number: "25" passes, while "", "-1", "25x" and a value too large
    // for size_t fail. "0" is valid and gives an empty list with the full count.
    return !text.empty() && error == std::errc() && stop == end;
}

Reply ContactsReply(const Account& account, const httplib::Request& request) {
    const std::string order = request.has_param("order") ? request.get_param_value("order") : kOrderAscending;
    if (order != kOrderAscending && order != kOrderDescending) {
        return BadRequest("Invalid order");
    }
    std::size_t limit = kDefaultContactLimit;
    // Without the parameter the default of 100 stands; a parameter that is present but empty is an
    // error.
    if (request.has_param("limit") && !ParseLimit(request.get_param_value("limit"), limit)) {
        return BadRequest("Invalid limit");
    }
    // A missing query reads as empty and therefore matches everything. It is lowered once here
    // rather than for each contact.
    const std::string query = Lowercase(request.get_param_value("query"));

    // Pointers into the account's contacts are sorted, so the contacts themselves are neither
    // copied nor reordered.
    std::vector<const Json*> matching;
    for (const Json& contact : account.contacts) {
        if (MatchesQuery(contact, query)) {
            matching.push_back(&contact);
        }
    }
    const bool descending = order == kOrderDescending;
    std::stable_sort(matching.begin(), matching.end(), [descending](const Json* a, const Json* b) {
        const std::string left = Lowercase(TextMember(*a, "name"));
        const std::string right = Lowercase(TextMember(*b, "name"));
        // Descending swaps the operands instead of reversing the result, so contacts with equal
        // names keep their fixture order in both directions.
        return descending ? right < left : left < right;
    });

    Json contacts = Json::array();
    for (std::size_t i = 0; i < matching.size() && i < limit; ++i) {
        contacts.push_back(ContactObject(*matching[i], true));
    }
    Json body;
    // The count covers all matches, not just those returned: 250 matches with a limit of 100 give
    // a count of 250 and 100 contacts.
    body["count"] = matching.size();
    body["contacts"] = std::move(contacts);
    return JsonReply(200, body);
}

// ---- /coverpages -------------------------------------------------------------

Json CoverPageObject(const Json& page) {
    Json out;
    out["uuid"] = page.at("uuid");
    out["name"] = page.at("name");
    out["file"] = page.at("file");
    // The remaining members follow the three fixed ones; the contains test keeps those three from
    // being written again.
    for (const auto& item : page.items()) {
        if (!out.contains(item.key())) {
            out[item.key()] = item.value();
        }
    }
    return out;
}

Reply CoverPagesReply(const Account& account, const httplib::Request& request) {
    // Both ids must belong to the account that the key selected; a missing parameter reads as
    // empty. The error object here is nested, unlike the plain message of NotFound.
    if (request.get_param_value("accountId") != account.accountId() ||
        request.get_param_value("userId") != account.userId()) {
        return JsonReply(404, Json{{"error", Json{{"message", "Account not found"}}}});
    }
    // Without isPublic all pages are returned. With it, "true" selects public pages and any other
    // value the rest; a page without the flag counts as not public.
    const bool filterPublic = request.has_param("isPublic");
    const bool wantPublic = request.get_param_value("isPublic") == "true";
    Json pages = Json::array();
    for (const Json& page : account.coverPages) {
        if (!filterPublic || page.value("isPublic", false) == wantPublic) {
            pages.push_back(CoverPageObject(page));
        }
    }
    return JsonReply(200, pages);
}

// ---- no key needed -----------------------------------------------------------

Reply CountriesReply(const FixtureStore& fixtures) {
    // No key is checked here, despite the heading above; the route for this reply does that in
    // InstallRoutes.
    Json body;
    body["count"] = fixtures.countries().size();
    body["rows"] = fixtures.countries();
    return JsonReply(200, body);
}

Reply ServerInfoReply(const FixtureStore& fixtures) {
    Json version;
    // Just these two members of the stored version go into the reply, and both must exist in the
    // fixture.
    version["value"] = fixtures.printDriverVersion().at("value");
    version["updatedAt"] = fixtures.printDriverVersion().at("updatedAt");
    Json body = fixtures.infoPrecedingMembers();
    body["print_driver_version"] = std::move(version);
    body["status"] = "ok";
    return JsonReply(200, body);
}

Reply DownloadReply(const FixtureStore& fixtures, const httplib::Request& request) {
    const std::string prefix = kDownloadsPrefix;
    const DownloadTarget target =
        ResolveDownload(fixtures.downloadsDir(), request.path.substr(prefix.size()));
    if (target.lookup == DownloadLookup::Refused) {
        return JsonReply(403, Json{{"message", "Forbidden"}});
    }
    // A file that was found but cannot be opened is reported like a missing one.
    if (target.lookup == DownloadLookup::Missing || !std::ifstream(target.file, std::ios::binary)) {
        return NotFound();
    }
    // The reply carries the file's path; its contents are not read here.
    return Reply{200, "application/octet-stream", {}, target.file};
}

// ---- /v1/fax/send --------------------------------------------------------------

bool HasNonEmptyPart(const std::vector<ReceivedPart>& parts, const std::string& name) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const ReceivedPart& part) { return part.name == name && !part.content.empty(); });
}

// Reads the whole body, keeping multipart parts in the order they arrived.
// False when the body is not well-formed multipart data.
bool ReadParts(const httplib::Request& request, const httplib::ContentReader& reader,
               std::vector<ReceivedPart>& parts) {
    if (!request.is_multipart_form_data()) {
        // The body is read and dropped even though it is of no use, so nothing of it remains on
        // the connection.
        reader([](const char*, std::size_t) { return true; });
        return false;
    }
    return reader(
        [&](const httplib::MultipartFormData& header) {
            // Each header starts a new part, and the data that follows goes to the newest one. A
            // large part may arrive in several pieces, so its content is appended, not assigned.
            parts.push_back(ReceivedPart{header.name, header.filename, header.content_type, {}});
            return true;
        },
        [&](const char* data, std::size_t length) {
            if (parts.empty()) {
                // Data before the first part header has nowhere to go; returning false stops the
                // reading, and the form counts as malformed.
                return false;
            }
            parts.back().content.append(data, length);
            return true;
        });
}

Reply SendFaxReply(const ServiceContext& context, const httplib::Request& request,
                   const httplib::ContentReader& reader) {
    std::vector<ReceivedPart> parts;
    // The body is read before the key is checked, so a refused request also leaves the connection
    // in order. The result is only looked at further down, which puts a missing key and a server
    // fault ahead of a malformed form.
    const bool wellFormed = ReadParts(request, reader, parts);
    const Account* account = Authenticate(request, context.fixtures);
    if (!account) {
        return Unauthorized();
    }
    if (context.faults.FailsWithServerError(request)) {
        return Reply{}; // replaced by the fault; nothing is recorded
    }
    if (!wellFormed) {
        return BadRequest("Malformed form data");
    }
    // Either kind of recipient is enough.
    const bool hasRecipients =
        HasNonEmptyPart(parts, "recipientFax") || HasNonEmptyPart(parts, "recipientContacts");
    const bool hasDocument = HasNonEmptyPart(parts, "file");
    if (!hasRecipients && !hasDocument) {
        // When both are missing, one reply names both, recipients first.
        return JsonReply(400, ErrorList({"No recipients", "No document"}));
    }
    if (!hasRecipients) {
        return BadRequest("No recipients");
    }
    if (!hasDocument) {
        return BadRequest("No document");
    }
    // Recording comes after every check, so a request that was turned down leaves nothing in the
    // outbox.
    const std::string faxId = context.outbox.Record(account->key, parts);
    Json body;
    body["success"] = true;
    body["faxId"] = faxId;
    return JsonReply(200, body);
}

// ---- wiring ------------------------------------------------------------------

using AccountOperation = Reply (*)(const Account&, const httplib::Request&);

Reply MeReply(const Account& account, const httplib::Request&) {
    return JsonReply(200, account.me);
}

void InstallKeyedGet(httplib::Server& server, const std::string& pattern, const ServiceContext& context,
                     AccountOperation operation) {
    // The operation is a plain function pointer and is copied into the handler, while the context
    // is kept by reference.
    server.Get(pattern, [&context, operation](const httplib::Request& request, httplib::Response& response) {
        const Account* account = Authenticate(request, context.fixtures);
        // The 401 goes through Deliver as well, so faults also apply to requests without a valid
        // key.
        context.faults.Deliver(request, account ? operation(*account, request) : Unauthorized(), response);
    });
}

void InstallOpenGet(httplib::Server& server, const std::string& pattern, const ServiceContext& context,
                    Reply (*operation)(const ServiceContext&, const httplib::Request&)) {
    server.Get(pattern, [&context, operation](const httplib::Request& request, httplib::Response& response) {
        context.faults.Deliver(request, operation(context, request), response);
    });
}

} // namespace

void InstallRoutes(httplib::Server& server, const ServiceContext& context) {
    server.set_pre_routing_handler([&context](const httplib::Request& request, httplib::Response&) {
        // The log is optional; without one, requests are routed just the same.
        if (context.requestLog) {
            context.requestLog->Append(request);
        }
        // Unhandled tells the server to carry on with normal routing.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    InstallKeyedGet(server, "/v1/me", context, MeReply);
    InstallKeyedGet(server, "/v1/contacts", context, ContactsReply);
    InstallKeyedGet(server, "/coverpages", context, CoverPagesReply);
    // Registered by hand because this reply needs a valid key but also the fixtures, which an
    // AccountOperation is not given.
    server.Get("/fax/countries", [&context](const httplib::Request& request, httplib::Response& response) {
        const bool known = Authenticate(request, context.fixtures) != nullptr;
        context.faults.Deliver(request, known ? CountriesReply(context.fixtures) : Unauthorized(), response);
    });
    InstallOpenGet(server, "/server/info", context, [](const ServiceContext& c, const httplib::Request&) {
        return ServerInfoReply(c.fixtures);
    });
    InstallOpenGet(
        server, std::string(kDownloadsPrefix) + ".*", context,
        [](const ServiceContext& c, const httplib::Request& r) { return DownloadReply(c.fixtures, r); });
    // Patterns are tried in the order they were registered, so this catch-all has to stay behind
    // the other GET routes.
    InstallOpenGet(server, ".*", context,
                   [](const ServiceContext&, const httplib::Request&) { return NotFound(); });

    server.Post("/v1/fax/send", [&context](const httplib::Request& request, httplib::Response& response,
                                           const httplib::ContentReader& reader) {
        // The reply is built first, which reads the whole body, and then delivered.
        context.faults.Deliver(request, SendFaxReply(context, request, reader), response);
    });
    // Other paths still have their bodies read, so the connection stays usable.
    auto notFoundWithBody = [&context](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
        reader([](const char*, std::size_t) { return true; });
        context.faults.Deliver(request, NotFound(), response);
    };
    // As with GET, the catch-all for POST must come after "/v1/fax/send", or it would take that
    // request too.
    server.Post(".*", notFoundWithBody);
    server.Put(".*", notFoundWithBody);
    server.Patch(".*", notFoundWithBody);
    server.Delete(".*", notFoundWithBody);
}

} // namespace orvane::service
