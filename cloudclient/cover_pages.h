#pragma once

#include <string>
#include <vector>

namespace orvane {

// The account's cover pages, in the order of the service's reply.
struct CoverPageList {
    std::vector<std::string> ids;
    std::vector<std::string> names;
    // The name of the account's default cover page; kept across fetches.
    std::string defaultName;
};

// Reads the account's cover pages into `list` (its ids and names emptied
// first). 0: read; -1: no account identifiers stored (nothing requested, no
// message) or a failure shown; -2: no transfer handle.
int FetchCoverPages(const std::string& key, CoverPageList& list);

// Appends the cover pages of a list reply; a page whose id equals
// `defaultId` gives the default name.
void ScanCoverPageList(const std::string& reply, const std::string& defaultId, CoverPageList& list);

// The item to preselect among `items` (-1: none): the default name when
// there is one, else the name used last, else the first item. A name selects
// the first item, searching from the second on and wrapping, that begins
// with it (letter case ignored).
int PreselectCoverPage(const std::vector<std::string>& items, const std::string& lastUsedName,
                       const std::string& defaultName);

// The name stored as used last ("" when none or longer than it may be).
std::string LastUsedCoverPageName();

// The id of the first cover page named exactly `name`; "" when none is.
std::string FindCoverPageId(const CoverPageList& list, const std::string& name);

} // namespace orvane
