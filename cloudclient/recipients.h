#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

// The recipients of a fax: six parallel lists, entry i of each belonging to
// recipient i. An empty id marks a number typed by hand.
struct RecipientLists {
    std::vector<std::string> m_recipientNumbers;
    std::vector<std::string> m_recipientIds;
    std::vector<std::string> m_recipientDialCodes;
    std::vector<std::string> m_recipientTexts;
    std::vector<std::string> m_recipientNames;
    std::vector<std::string> m_recipientMemberCounts;

    std::size_t size() const { return m_recipientNumbers.size(); }
    bool empty() const { return m_recipientNumbers.empty(); }
    bool IsTypedNumber(std::size_t i) const { return m_recipientIds[i].empty(); }
};

// Contacts chosen in the contacts dialog: four parallel lists.
struct ContactSelection {
    std::vector<std::string> m_numbers;
    std::vector<std::string> m_uuids;
    std::vector<std::string> m_names;
    std::vector<std::string> m_memberCounts;
};

// A number text without its blanks, dashes and parentheses.
std::string FaxNumberDigits(const std::string& text);

// Whether a (trimmed) number is too short for the mask: it may lack at most
// two of the mask's digits.
bool IsFaxNumberInvalid(const std::string& number, const std::string& mask);

// Whether a number given as text (not typed into the masked field) is one
// the number field could have held and Send would take: only digits, blanks
// and the mask's own characters, no more digits than the mask has places
// for, and not too short for it (IsFaxNumberInvalid).
bool FitsFaxNumberMask(const std::string& number, const std::string& mask);

void AppendTypedNumber(RecipientLists& lists, const std::string& number, const std::string& dialCode);

enum class AddNumberOutcome { Added, Empty, Invalid };

// Adds the number field's text as a typed number; shows "Enter Fax Number"
// or "Invalid Fax Number" instead when it is empty or too short.
AddNumberOutcome AddTypedNumber(RecipientLists& lists, const std::string& fieldText, const std::string& mask,
                                const std::string& dialCode);

void RemoveRecipient(RecipientLists& lists, std::size_t index);

// The recipients as the contacts dialog starts from them.
ContactSelection SeedContactSelection(const RecipientLists& lists);

// Appends every chosen contact whose numbers are not listed yet.
void MergeContactSelection(RecipientLists& lists, const ContactSelection& chosen);

} // namespace orvane
