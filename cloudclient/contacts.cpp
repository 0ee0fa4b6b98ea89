#include "contacts.h"

#include "api_request.h"
#include "platform/message_service.h"
#include "reply_text.h"
#include "settings_store.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace orvane {

namespace {

constexpr const char* kContactsPath = "/v1/contacts";

// The reply is read as text. A member's name marker is its name directly
// followed by a double quote and a colon; a value ends at the first
// double quote, comma, double quote after it.
constexpr const char* kUuidMarker = "uuid\":";
constexpr const char* kNameMarker = "name\":"; // lower-case n: lastName does not match
constexpr const char* kLastNameMarker = "lastName\":";
constexpr const char* kFaxNumberMarker = "faxNumber\":";
constexpr const char* kOrganisationMarker = "isOrganization\":true";
constexpr const char* kMembersMarker = "contacts\":[";
constexpr const char* kCountMarker = "count\":";
constexpr const char* kValueEnd = "\",\"";
constexpr char kChunkEnd = ']';
constexpr const char* kMemberStart = "{";
constexpr char kMemberStartCharacter = '{';
constexpr char kMemberEnd = '}';

// Where a value starts, counted from the start of its marker: past the
// marker and, for quoted values, the opening quote.
constexpr int kUuidValueOffset = 7;       // uuid":"
constexpr int kNameValueOffset = 7;       // name":"
constexpr int kLastNameValueOffset = 10;  // lastName": (quotes are removed later)
constexpr int kFaxNumberValueOffset = 12; // faxNumber":"
// From the start of a uuid marker to just past the key's closing quote,
// where the reply is outside every JSON text.
constexpr int kPastUuidKey = 5; // uuid"
// Without a members marker, members are looked for from here in the chunk.
constexpr int kMembersFallbackStart = 10;
// The organisation marker counts only after the chunk's first character.
constexpr int kOrganisationSearchStart = 1;
// Fax number texts this long are not numbers the service can dial.
constexpr std::size_t kUndialableFaxLength = 16;

// A record's fields, in order. Inside a field a comma is written "\," and a
// backslash "\\", so names such as "Smith, John" keep every field in place.
enum RecordField {
    KindField,
    OrganisationField,
    NameField,
    MemberCountField,
    FaxField,
    UuidField,
    FieldCount
};
constexpr const char* kMemberKind = "0";
constexpr const char* kTopLevelKind = "1";
constexpr const char* kOrganisationFlag = "1";
constexpr const char* kPersonFlag = "0";
constexpr char kFieldSeparator = ',';
constexpr char kFieldEscape = '\\';

// A JSON text escape: a backslash and the letter after it.
constexpr char kJsonEscape = '\\';
constexpr int kUnicodeEscapeDigits = 4; // \uXXXX

constexpr const char* kNumberPrefix = "1";
constexpr const char* kListSeparator = ",";

// ASCII only, whatever the locale says about other bytes.
bool IsUnreservedByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const std::string& text, const std::string& lowercase) {
    return text.size() == lowercase.size() && std::equal(text.begin(), text.end(), lowercase.begin(),
                                                         [](char a, char b) { return AsciiLower(a) == b; });
}

// The value of the first `marker` in `text`: from `offset` characters after
// the marker's start up to the next value end; "" when either is missing.
std::string ReadQuotedValue(const std::string& text, const char* marker, int offset) {
    const int found = TextFind(text, marker);
    if (found < 0) {
        return {};
    }
    const int start = found + offset;
    const int end = TextFind(text, kValueEnd, start);
    if (end < 0) {
        return {};
    }
    return TextMiddle(text, start, end - start);
}

// The code point of four hex digits at `at`; -1 when they are not hex.
long HexCodePoint(const std::string& text, std::size_t at) {
    if (at + kUnicodeEscapeDigits > text.size()) {
        return -1;
    }
    long value = 0;
    for (std::size_t i = at; i < at + kUnicodeEscapeDigits; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

void AppendUtf8(long codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The character a one-letter JSON escape stands for (\" \\ \/ \n \t \r
// \b \f); nullopt for any other letter.
std::optional<char> SingleLetterEscape(char letter) {
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        return letter;
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    default:
        return std::nullopt;
    }
}

constexpr long kHighSurrogateFirst = 0xD800;
constexpr long kHighSurrogateLast = 0xDBFF;
constexpr long kLowSurrogateFirst = 0xDC00;
constexpr long kLowSurrogateLast = 0xDFFF;
constexpr long kFirstSupplementaryCodePoint = 0x10000;
constexpr int kSurrogateBits = 10;
constexpr std::size_t kUnicodeEscapeLength = 2 + kUnicodeEscapeDigits; // \uXXXX

// Appends the code point of the \uXXXX escape at `at` (with its low
// surrogate escape when it is a high one) as UTF-8; returns how many
// characters it took, 0 when no escape reads there.
std::size_t AppendUnicodeEscape(const std::string& text, std::size_t at, std::string& out) {
    long codePoint = HexCodePoint(text, at + 2);
    if (codePoint < 0) {
        return 0;
    }
    std::size_t taken = kUnicodeEscapeLength;
    const std::size_t next = at + kUnicodeEscapeLength;
    const long low = text.compare(next, 2, "\\u") == 0 ? HexCodePoint(text, next + 2) : -1;
    if (codePoint >= kHighSurrogateFirst && codePoint <= kHighSurrogateLast && low >= kLowSurrogateFirst &&
        low <= kLowSurrogateLast) {
        codePoint = kFirstSupplementaryCodePoint + ((codePoint - kHighSurrogateFirst) << kSurrogateBits) +
                    (low - kLowSurrogateFirst);
        taken += kUnicodeEscapeLength;
    }
    AppendUtf8(codePoint, out);
    return taken;
}

// A name as the service wrote it inside its quotes, with JSON's escapes
// turned back into the characters they stand for. An escape that does not
// read is kept as it stands.
std::string UnescapeJsonText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escape = text[i] == kJsonEscape && i + 1 < text.size();
        const std::optional<char> single = escape ? SingleLetterEscape(text[i + 1]) : std::nullopt;
        if (single) {
            out += *single;
            ++i;
            continue;
        }
        const std::size_t taken = escape && text[i + 1] == 'u' ? AppendUnicodeEscape(text, i, out) : 0;
        if (taken > 0) {
            i += taken - 1;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The end of a JSON text that opens at `start` (just past its quote): the
// first double quote not escaped by a backslash; -1 when there is none.
int ClosingQuote(const std::string& text, int start) {
    for (int i = start; i < static_cast<int>(text.size()); ++i) {
        if (text[static_cast<std::size_t>(i)] == kJsonEscape) {
            ++i;
        } else if (text[static_cast<std::size_t>(i)] == '"') {
            return i;
        }
    }
    return -1;
}

// The first `wanted` at or after `from` (a place outside every JSON text)
// that is itself outside the texts: a name may hold "]", "{" or "}" without
// ending its contact. -1 when there is none, or a text is never closed.
int FindOutsideTexts(const std::string& text, char wanted, int from) {
    for (int i = from; i < static_cast<int>(text.size()); ++i) {
        const char c = text[static_cast<std::size_t>(i)];
        if (c == wanted) {
            return i;
        }
        if (c == '"') {
            i = ClosingQuote(text, i + 1);
            if (i < 0) {
                return -1;
            }
        }
    }
    return -1;
}

// The last name: a quoted text read to its closing quote (so "Smith, Jr."
// stays whole), or anything else (null, say) up to the next comma, quotes
// removed, so a null reads as "null".
std::string ReadLastName(const std::string& text) {
    const int found = TextFind(text, kLastNameMarker);
    if (found < 0) {
        return {};
    }
    const int start = found + kLastNameValueOffset;
    if (TextMiddle(text, start, 1) == "\"") {
        const int closing = ClosingQuote(text, start + 1);
        if (closing >= 0) {
            return UnescapeJsonText(TextMiddle(text, start + 1, closing - start - 1));
        }
    }
    const int end = TextFind(text, ",", start);
    if (end < 0) {
        return {};
    }
    return RemoveAll(TextMiddle(text, start, end - start), "\"");
}

// A record field with its commas and backslashes escaped.
std::string EscapedField(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == kFieldSeparator || c == kFieldEscape) {
            escaped += kFieldEscape;
        }
        escaped += c;
    }
    return escaped;
}

std::string JoinRecordFields(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            record += kFieldSeparator;
        }
        record += EscapedField(fields[i]);
    }
    return record;
}

// The record's fields, unescaped; always FieldCount of them (missing ones
// empty, anything past the last one dropped).
std::vector<std::string> SplitRecordFields(const std::string& record) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (c == kFieldEscape && i + 1 < record.size()) {
            fields.back() += record[++i];
        } else if (c == kFieldSeparator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    fields.resize(FieldCount);
    return fields;
}

bool IsUsableLastName(const std::string& lastName) {
    return !lastName.empty() && !EqualsIgnoringCase(lastName, "null");
}

bool ReadOrganisationFlag(const std::string& text) {
    return TextFind(text, kOrganisationMarker, kOrganisationSearchStart) >= 0;
}

// The text in which a top-level contact's members are listed.
std::string MembersText(const std::string& chunk) {
    const int found = TextFind(chunk, kMembersMarker);
    if (found < 0) {
        return TextMiddle(chunk, kMembersFallbackStart);
    }
    return TextMiddle(chunk, found + static_cast<int>(std::char_traits<char>::length(kMembersMarker)));
}

std::string MemberRecordOf(const std::string& member) {
    return MemberContactRecord(ReadOrganisationFlag(member),
                               UnescapeJsonText(ReadQuotedValue(member, kNameMarker, kNameValueOffset)),
                               ReadQuotedValue(member, kFaxNumberMarker, kFaxNumberValueOffset),
                               ReadQuotedValue(member, kUuidMarker, kUuidValueOffset));
}

// Appends a record per "{" ... "}" pair of the text, in order; a brace inside
// a name is part of the name.
void AppendMemberRecords(const std::string& text, std::vector<std::string>& records) {
    int open = TextFind(text, kMemberStart);
    while (open >= 0) {
        const int close = FindOutsideTexts(text, kMemberEnd, open + 1);
        if (close < 0) {
            return;
        }
        records.push_back(MemberRecordOf(TextMiddle(text, open + 1, close - open - 1)));
        open = FindOutsideTexts(text, kMemberStartCharacter, close + 1);
    }
}

// A chunk starts at a top-level contact's uuid marker and runs up to the "]"
// that closes its members (not one inside a name).
void AppendChunkRecords(const std::string& chunk, std::vector<std::string>& records) {
    const std::string faxNumber = ReadQuotedValue(chunk, kFaxNumberMarker, kFaxNumberValueOffset);
    if (faxNumber.size() >= kUndialableFaxLength) {
        return;
    }
    std::string displayName = UnescapeJsonText(ReadQuotedValue(chunk, kNameMarker, kNameValueOffset));
    const std::string lastName = ReadLastName(chunk);
    if (IsUsableLastName(lastName)) {
        displayName += " " + lastName;
    }
    const std::string uuid = ReadQuotedValue(chunk, kUuidMarker, kUuidValueOffset);
    const bool organisation = ReadOrganisationFlag(chunk);

    // The contact's own record goes before its members; its member count is
    // known once they are read.
    const std::size_t placeholder = records.size();
    records.emplace_back();
    AppendMemberRecords(MembersText(chunk), records);
    const int memberCount = static_cast<int>(records.size() - placeholder - 1);
    records[placeholder] = TopLevelContactRecord(organisation, displayName, memberCount, faxNumber, uuid);
}

std::string FormatNumber(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

void AppendMember(const ContactRow& member, std::string& numbers, std::string& uuids) {
    const std::string faxNumber = TrimWhiteSpace(member.faxNumber);
    if (faxNumber.empty()) {
        return;
    }
    if (!numbers.empty()) {
        numbers += kListSeparator;
    }
    numbers += kNumberPrefix + faxNumber;
    uuids = uuids.empty() ? member.uuid : uuids + kListSeparator + member.uuid;
}

// The row at `position` of the page when the page has it, else the record
// that continues the page in the record list.
bool FindMember(const std::vector<PageRow>& rows, const std::vector<std::string>& records, int pageEnd,
                std::size_t position, ContactRow& member) {
    if (position < rows.size()) {
        member = rows[position].contact;
        return true;
    }
    if (pageEnd < 0) {
        return false;
    }
    const std::size_t index = static_cast<std::size_t>(pageEnd) + (position - rows.size());
    if (index >= records.size()) {
        return false;
    }
    member = ParseContactRecord(records[index]);
    return true;
}

} // namespace

std::string PercentEncodeQueryValue(const std::string& text) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreservedByte(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string ContactsPathAndQuery(const std::string& order, const std::string& searchText) {
    std::string path = kContactsPath + order;
    if (!searchText.empty()) {
        path += "&query=" + PercentEncodeQueryValue(searchText);
    }
    return path + "&limit=" + FormatNumber(kContactsRequestLimit);
}

int FetchContacts(const std::string& order, const std::string& searchText, std::string& reply) {
    reply.clear();
    ApiRequest request;
    request.endpoint = ApiEndpoint::Contacts;
    request.pathAndQuery = ContactsPathAndQuery(order, searchText);
    request.headers = EndpointHeaderLines(ApiEndpoint::Contacts, GetSetting(kSettingsSection, "USERNAME"));
    std::string received;
    const int result = PerformApiRequest(request, received);
    if (result != kRequestOk) {
        return result;
    }
    // Only a list reply carries the count; anything else is an error reply.
    if (TextFind(received, kCountMarker) < 0) {
        ShowMessage(kMessageCaption, ExtractReplyMessage(received), MessageIcon::Error);
        return kRequestFailedShown;
    }
    if (TextFind(received, kUuidMarker) >= 0) {
        reply = std::move(received);
    }
    return kRequestOk;
}

std::string TopLevelContactRecord(bool organisation, const std::string& displayName, int memberCount,
                                  const std::string& faxNumber, const std::string& uuid) {
    return JoinRecordFields({kTopLevelKind, organisation ? kOrganisationFlag : kPersonFlag, displayName,
                             FormatNumber(memberCount), faxNumber, uuid});
}

std::string MemberContactRecord(bool organisation, const std::string& name, const std::string& faxNumber,
                                const std::string& uuid) {
    return JoinRecordFields(
        {kMemberKind, organisation ? kOrganisationFlag : kPersonFlag, name, "", faxNumber, uuid});
}

std::vector<std::string> ScanContactsReply(const std::string& reply) {
    std::vector<std::string> records;
    int start = TextFind(reply, kUuidMarker);
    while (start >= 0) {
        const int end = FindOutsideTexts(reply, kChunkEnd, start + kPastUuidKey);
        if (end < 0) {
            // No closing bracket: the rest of the reply is the last chunk.
            AppendChunkRecords(TextMiddle(reply, start), records);
            break;
        }
        AppendChunkRecords(TextMiddle(reply, start, end - start), records);
        start = TextFind(reply, kUuidMarker, end);
    }
    return records;
}

ContactRow ParseContactRecord(const std::string& record) {
    const std::vector<std::string> fields = SplitRecordFields(record);
    ContactRow row;
    row.member = fields[KindField] == kMemberKind;
    row.organisation = fields[KindField] == kTopLevelKind && fields[OrganisationField] == kOrganisationFlag;
    row.name = fields[NameField];
    if (row.organisation) {
        row.memberCount = fields[MemberCountField];
    }
    row.faxNumber = fields[FaxField];
    row.uuid = fields[UuidField];
    return row;
}

bool HasMembers(const std::string& memberCount) {
    return !memberCount.empty() && memberCount != "0";
}

int MemberCountValue(const std::string& memberCount, int limit) {
    int value = 0;
    for (const char c : memberCount) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value >= limit) {
            return limit;
        }
    }
    return value;
}

bool IsAlreadyChosen(const std::string& faxNumber, const std::vector<std::string>& numbers) {
    return std::any_of(numbers.begin(), numbers.end(), [&](const std::string& chosen) {
        return chosen.find(faxNumber) != std::string::npos;
    });
}

void ContactPaging::ApplyPageSize(int recordCount) {
    const int records = std::max(recordCount, 0);
    m_pageCount = records / m_pageSize + (records % m_pageSize != 0 ? 1 : 0);
    m_first = 0;
    m_end = std::min(m_pageSize, records);
    m_page = 0;
}

void ContactPaging::PageSizeUp(int recordCount) {
    m_pageSize = std::min(m_pageSize + 1, kMaxPageSize);
    ApplyPageSize(recordCount);
}

void ContactPaging::PageSizeDown(int recordCount) {
    m_pageSize = std::max(m_pageSize - 1, kMinPageSize);
    ApplyPageSize(recordCount);
}

void ContactPaging::PreviousPage(int recordCount) {
    if (!CanGoBack()) {
        return;
    }
    ShowPage(std::max(m_page - 1, 0), recordCount);
}

void ContactPaging::NextPage(int recordCount) {
    if (!CanGoOn()) {
        return;
    }
    ShowPage(std::max(std::min(m_page + 1, m_pageCount - 1), 0), recordCount);
}

void ContactPaging::ShowPage(int page, int recordCount) {
    m_page = page;
    m_first = m_page * m_pageSize;
    m_end = std::min(m_first + m_pageSize, std::max(recordCount, 0));
    m_first = std::min(m_first, m_end);
}

std::string ContactPaging::PageText() const {
    if (m_pageCount == 0) {
        return {};
    }
    char text[48];
    std::snprintf(text, sizeof text, "%d-%d/%d", m_first + 1, m_end, m_pageCount);
    return text;
}

void CollectSelection(const std::vector<PageRow>& rows, const std::vector<std::string>& records, int pageEnd,
                      ContactSelection& selection) {
    // No organisation has more members than there are records to read them from.
    const int memberLimit = static_cast<int>(std::min<std::size_t>(rows.size() + records.size(), 1 << 20));
    for (std::size_t position = 0; position < rows.size(); ++position) {
        if (!rows[position].marked) {
            continue;
        }
        const ContactRow& row = rows[position].contact;
        std::string numbers;
        std::string uuids;
        const std::string faxNumber = TrimWhiteSpace(row.faxNumber);
        if (!faxNumber.empty()) {
            numbers = kNumberPrefix + faxNumber;
            uuids = row.uuid;
        }
        if (HasMembers(row.memberCount)) {
            const int count = MemberCountValue(row.memberCount, memberLimit);
            ContactRow member;
            for (int step = 1; step <= count; ++step) {
                if (!FindMember(rows, records, pageEnd, position + static_cast<std::size_t>(step), member)) {
                    break;
                }
                AppendMember(member, numbers, uuids);
            }
        } else if (faxNumber.empty() && uuids.empty()) {
            uuids = row.uuid;
        }
        selection.m_numbers.push_back(numbers);
        selection.m_names.push_back(row.name);
        selection.m_uuids.push_back(uuids);
        selection.m_memberCounts.push_back(row.memberCount);
    }
}

} // namespace orvane
