// The scans of the service's replies: the cover-page list, the contacts, the
// submission verdict and the account's default cover page. The first byte
// picks the scan, a text before the first NUL is its other argument (the
// default cover page's id, a name to look for), the rest is the reply. Each
// scan is held to what its header promises; above all, it never returns
// more than the reply holds.
#include "cloudclient/account.h"
#include "cloudclient/contacts.h"
#include "cloudclient/cover_pages.h"
#include "cloudclient/fax_submission.h"
#include "fuzz/fuzz_support.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::ContainsAnyOf;
using orvane::fuzz::CountOf;
using orvane::fuzz::FuzzInput;

enum Scan : unsigned {
    CoverPages,
    Contacts,
    ContactRecords,
    Submission,
    AccountCoverPage,
    ContactNames,
    ScanCount
};

// Fax number texts this long are left out of the contacts with their members.
constexpr std::size_t kUndialableFaxLength = 16;

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

void CheckCoverPages(const std::string& reply, const std::string& defaultId) {
    // The list is appended to: what it held before stays in front.
    orvane::CoverPageList list{{"id-before"}, {"name-before"}, "default-before"};
    orvane::ScanCoverPageList(reply, defaultId, list);
    Check(list.ids.front() == "id-before" && list.names.front() == "name-before",
          "a cover-page scan keeps the entries the list held");
    // Every id and name read is the value of a "key:value" pair of its own.
    Check(list.ids.size() - 1 + list.names.size() - 1 <= CountOf(reply, ":"),
          "a cover-page scan reads no more ids and names than the reply has pairs");
    bool defaultIsANewName = false;
    for (std::size_t i = 1; i < list.ids.size(); ++i) {
        Check(!ContainsAnyOf(list.ids[i], ":[]{}\""), "a cover page's id holds no markup");
    }
    for (std::size_t i = 1; i < list.names.size(); ++i) {
        Check(!ContainsAnyOf(list.names[i], ":[]{}\""), "a cover page's name holds no markup");
        defaultIsANewName = defaultIsANewName || list.names[i] == list.defaultName;
    }
    Check(list.defaultName == "default-before" || defaultIsANewName,
          "the default cover page's name is one the scan read");

    const int preselected = orvane::PreselectCoverPage(list.names, defaultId, "");
    Check(preselected >= -1 && preselected < static_cast<int>(list.names.size()),
          "a preselected cover page is one of the items");
    Check(
        preselected < 0 ||
            AsciiLower(list.names[static_cast<std::size_t>(preselected)]).starts_with(AsciiLower(defaultId)),
        "a preselected cover page begins with the name used last");

    const std::string id = orvane::FindCoverPageId(list, defaultId);
    bool named = id.empty();
    for (std::size_t i = 0; i < list.names.size() && i < list.ids.size() && !named; ++i) {
        named = list.names[i] == defaultId && list.ids[i] == id;
    }
    Check(named, "a cover page's id is found beside its exact name");
}

void CheckContacts(const std::string& reply) {
    const std::vector<std::string> records = orvane::ScanContactsReply(reply);
    // A contact starts at its uuid marker, a member at an opening brace.
    Check(records.size() <= CountOf(reply, "uuid\":") + CountOf(reply, "{"),
          "a contacts scan gives no more records than the reply has contacts");
    std::size_t owner = 0; // the record of the contact whose members follow
    std::size_t membersSeen = 0;
    auto checkMemberCount = [&] {
        const orvane::ContactRow row = orvane::ParseContactRecord(records[owner]);
        Check(!row.organisation || row.memberCount == std::to_string(membersSeen),
              "an organisation's member count is the number of member records after it");
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const orvane::ContactRow row = orvane::ParseContactRecord(records[i]);
        Check(row.member || records[i].starts_with("1,"), "every record is a contact or a member");
        Check(i > 0 || !row.member, "members follow their contact");
        Check(Contains(reply, row.uuid) && Contains(reply, row.faxNumber),
              "a record's uuid and fax number are texts of the reply");
        if (row.member) {
            ++membersSeen;
            continue;
        }
        Check(row.faxNumber.size() < kUndialableFaxLength, "a contact with an undialable number is left out");
        if (i > 0) {
            checkMemberCount();
        }
        owner = i;
        membersSeen = 0;
    }
    if (!records.empty()) {
        checkMemberCount();
    }
}

// `text` as a JSON string, the way the service writes it: quotes and
// backslashes escaped, control characters as \u00XX, all else as it is.
std::string JsonText(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < ' ') {
            char escape[sizeof "\\u0000"];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// A well-formed reply with one contact and one member: the names read back
// as they were, whatever they hold.
void CheckContactNames(FuzzInput& input) {
    const bool organisation = input.Byte() % 2 == 1;
    const std::string name = input.Text();
    const std::string lastName = input.Text();
    const std::string memberName = input.Text();
    // A name's value ends at the first quote, comma, quote after its start,
    // as the scan reads it: a name that itself ends in a quote and a comma
    // is cut before them.
    if (name.ends_with("\",") || memberName.ends_with("\",")) {
        return;
    }
    const std::string reply =
        R"({"count":1,"contacts":[{"uuid":"c-1","name":)" + JsonText(name) + R"(,"lastName":)" +
        (lastName.empty() ? std::string("null") : JsonText(lastName)) +
        R"(,"faxNumber":"6135550101","isOrganization":)" + (organisation ? "true" : "false") +
        R"(,"contacts":[{"uuid":"m-1","name":)" + JsonText(memberName) +
        R"(,"lastName":null,"faxNumber":"6135550111","isOrganization":false}]}]})";
    const bool lastNameShown = !lastName.empty() && AsciiLower(lastName) != "null";

    const std::vector<std::string> records = orvane::ScanContactsReply(reply);
    Check(records.size() == 2, "a contact and its member give two records");
    const orvane::ContactRow contact = orvane::ParseContactRecord(records[0]);
    Check(contact.name == (lastNameShown ? name + " " + lastName : name), "a contact's name reads back");
    Check(contact.faxNumber == "6135550101" && contact.uuid == "c-1", "a contact's number and id read back");
    const orvane::ContactRow member = orvane::ParseContactRecord(records[1]);
    Check(member.member && member.name == memberName, "a member's name reads back");
    Check(member.faxNumber == "6135550111" && member.uuid == "m-1", "a member's number and id read back");
}

// A record keeps every field whole, whatever a name holds.
void CheckContactRecords(FuzzInput& input) {
    const bool organisation = input.Byte() % 2 == 1;
    const int memberCount = input.Byte();
    const std::string name = input.Text();
    const std::string faxNumber = input.Text();
    const std::string uuid = input.Rest();

    const orvane::ContactRow contact = orvane::ParseContactRecord(
        orvane::TopLevelContactRecord(organisation, name, memberCount, faxNumber, uuid));
    Check(!contact.member && contact.organisation == organisation, "a contact's record reads as a contact");
    Check(contact.name == name && contact.faxNumber == faxNumber && contact.uuid == uuid,
          "a contact's record gives its fields back");
    Check(contact.memberCount == (organisation ? std::to_string(memberCount) : std::string()),
          "an organisation's record gives its member count back");

    const orvane::ContactRow member =
        orvane::ParseContactRecord(orvane::MemberContactRecord(organisation, name, faxNumber, uuid));
    Check(member.member && !member.organisation, "a member's record reads as a member");
    Check(member.name == name && member.faxNumber == faxNumber && member.uuid == uuid,
          "a member's record gives its fields back");
}

void CheckSubmission(const std::string& reply) {
    const orvane::SubmissionVerdict verdict = orvane::JudgeSubmissionReply(reply);
    if (verdict.result == orvane::kSubmissionAccepted) {
        Check(verdict.icon == orvane::MessageIcon::Information, "an accepted fax is good news");
        std::string withoutBraces = reply;
        std::erase_if(withoutBraces, [](char c) { return c == '{' || c == '}'; });
        Check(Contains(withoutBraces, "success\":"), "only a reply with a success member accepts a fax");
        return;
    }
    Check(verdict.result == -1 && verdict.icon == orvane::MessageIcon::Error, "a refused fax is an error");
    Check(verdict.message == "Unable to upload file" ||
              (verdict.message.size() <= reply.size() && !ContainsAnyOf(verdict.message, "\"{}")),
          "a refusal shows a text of the reply without its quotes and braces");
}

void CheckAccountCoverPage(const std::string& reply) {
    const auto coverPage = orvane::AccountDefaultCoverPage(reply);
    if (!Contains(reply, "\"account\":{") || !Contains(reply, "\"faxDefaultCoverPage\":")) {
        Check(!coverPage, "without the account object and its member there is no default cover page");
    }
    if (coverPage) {
        Check(coverPage->size() <= reply.size() && !Contains(*coverPage, "\""),
              "the default cover page is a text of the reply without quotes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.Choice(ScanCount)) {
    case CoverPages: {
        const std::string defaultId = input.Text();
        CheckCoverPages(input.Rest(), defaultId);
        break;
    }
    case Contacts:
        CheckContacts(input.Rest());
        break;
    case ContactRecords:
        CheckContactRecords(input);
        break;
    case Submission:
        CheckSubmission(input.Rest());
        break;
    case AccountCoverPage:
        CheckAccountCoverPage(input.Rest());
        break;
    default:
        CheckContactNames(input);
        break;
    }
    return 0;
}
