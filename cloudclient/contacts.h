#pragma once

#include "cloudclient/recipients.h"

#include <string>
#include <vector>

namespace orvane {

// The contacts lookup: the request, the scan of its reply into records, the
// paging of those records and the hand-back of the rows the user marked.
//
// A record is one line of six comma-separated fields: kind ("1" top level,
// "0" member of an organisation), organisation flag, display name, member
// count (top level only), fax number, identifier. Inside a field a comma is
// written "\," and a backslash "\\", so every field reads back as it was,
// whatever a name holds ("Acme, Inc.").

// The sort part of the request.
inline constexpr const char* kContactsOrderAscending = "?order=name%20asc";
inline constexpr const char* kContactsOrderDescending = "?order=name%20desc";

// The service is asked for at most this many contacts; paging is ours.
inline constexpr int kContactsRequestLimit = 100;

// `text` percent-encoded for a query value: every byte but A-Z a-z 0-9 - . _ ~
// becomes %XX (upper-case hex), so a blank is "%20".
std::string PercentEncodeQueryValue(const std::string& text);

// "/v1/contacts" + order, then "&query=" + the encoded text when there is
// one, then "&limit=100".
std::string ContactsPathAndQuery(const std::string& order, const std::string& searchText);

// Asks the service for the contacts with the key stored as USERNAME (read
// anew each time). 0 on success, with `reply` holding the reply when it lists
// at least one contact and "" otherwise; -1 after a failure that has been
// shown (transport failure or error reply); -2 when no transfer handle could
// be made (nothing shown). `reply` is "" on every failure.
int FetchContacts(const std::string& order, const std::string& searchText, std::string& reply);

std::string TopLevelContactRecord(bool organisation, const std::string& displayName, int memberCount,
                                  const std::string& faxNumber, const std::string& uuid);
std::string MemberContactRecord(bool organisation, const std::string& name, const std::string& faxNumber,
                                const std::string& uuid);

// The records of a contacts reply: each top-level contact followed by its
// members, in the order of the reply. Names lose JSON's escapes ("\"" reads
// as a double quote, "\u00e9" as "é"). A contact whose fax number text has 16
// characters or more is left out together with its members. Any text is
// accepted; what cannot be read gives empty fields or no record.
std::vector<std::string> ScanContactsReply(const std::string& reply);

// What a contact row reads from its record.
struct ContactRow {
    bool member = false;       // the record begins with "0"
    bool organisation = false; // the record begins with "1,1"
    std::string name;
    std::string memberCount; // kept for organisations only
    std::string faxNumber;
    std::string uuid;
};

ContactRow ParseContactRecord(const std::string& record);

// Whether a member count text announces members: neither empty nor "0".
bool HasMembers(const std::string& memberCount);

// The number a member count text starts with (0 when none), at most `limit`.
int MemberCountValue(const std::string& memberCount, int limit);

// Whether a row's fax number is part of any number chosen already (an empty
// one always is, as soon as anything has been chosen).
bool IsAlreadyChosen(const std::string& faxNumber, const std::vector<std::string>& numbers);

// The pages of the record list: the page shows the records from m_first up
// to, not including, m_end.
class ContactPaging {
public:
    static constexpr int kMinPageSize = 5;
    static constexpr int kMaxPageSize = 100;

    // Back to the first page for `recordCount` records.
    void ApplyPageSize(int recordCount);
    // One more or one fewer row per page, within the limits; the first page
    // is shown again either way.
    void PageSizeUp(int recordCount);
    void PageSizeDown(int recordCount);
    // Moves one page back or on; nothing happens while the move is not
    // possible.
    void PreviousPage(int recordCount);
    void NextPage(int recordCount);

    bool CanGoBack() const { return m_page > 0; }
    bool CanGoOn() const { return m_page + 1 < m_pageCount; }
    // "first-end/pages" counted from 1, "" without pages.
    std::string PageText() const;

    int m_pageSize = kMinPageSize;
    int m_first = 0;
    int m_end = 0;
    int m_page = 0;
    int m_pageCount = 0;

private:
    void ShowPage(int page, int recordCount);
};

// A row of the current page as the hand-back sees it.
struct PageRow {
    ContactRow contact;
    bool marked = false;
};

// Appends one entry to each of the four lists for every marked row of the
// page, in page order. An organisation's entry holds its own number and
// identifier followed by those of its members that have a fax number; members
// that the page does not show any more are read from `records`, from
// `pageEnd` on.
void CollectSelection(const std::vector<PageRow>& rows, const std::vector<std::string>& records, int pageEnd,
                      ContactSelection& selection);

} // namespace orvane
