/*
 * Keeps a fax's recipients as six parallel lists and checks the numbers typed for them. Typed
 * numbers enter through AppendTypedNumber and contacts through MergeContactSelection; both add one
 * entry to each list, so that an index names the same recipient everywhere. SeedContactSelection
 * hands the current entries out in the form that MergeContactSelection takes back. The number
 * checks compare a text with a mask such as ###-####, where # stands for one digit.
 */
#include "recipients.h"

#include "cloudclient/api_request.h"
#include "platform/message_service.h"
#include "reply_text.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

// A number may lack this many of its mask's digits.
constexpr int kMissingDigitsAllowed = 2;

// An index past the end is ignored, because erasing there would be undefined behaviour.
template <typename List> void EraseAt(List& list, std::size_t index) {
    if (index < list.size()) {
        list.erase(list.begin() + static_cast<long>(index));
    }
}

} // namespace

std::string FaxNumberDigits(const std::string& text) {
    std::string digits = text;
    for (const char* separator : {" ", "-", "(", ")"}) {
        digits = RemoveAll(digits, separator);
    }
    return digits;
}

bool IsFaxNumberInvalid(const std::string& number, const std::string& mask) {
    std::string maskDigits = mask;
    for (const char* literal : {"-", "(", ")"}) {
        maskDigits = RemoveAll(maskDigits, literal);
    }
    // With the mask (###)###-#### ten places remain, so eight digits pass and seven do not. The
    // sizes are compared as signed values because the minimum for a mask of fewer than two places
    // would otherwise wrap round to a huge number.
    return static_cast<int>(FaxNumberDigits(number).size()) <
           static_cast<int>(maskDigits.size()) - kMissingDigitsAllowed;
}

bool FitsFaxNumberMask(const std::string& number, const std::string& mask) {
    constexpr char kDigitPlace = '#';
    constexpr char kBlank = ' ';
    std::size_t digits = 0;
    for (const char c : number) {
        // The mask's own # is refused in a number even though the mask contains it, since it marks
        // a place and is no digit.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else if (c != kBlank && (c == kDigitPlace || mask.find(c) == std::string::npos)) {
            return false;
        }
    }
    const auto places = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), kDigitPlace));
    return digits > 0 && digits <= places && !IsFaxNumberInvalid(TrimWhiteSpace(number), mask);
}

void AppendTypedNumber(RecipientLists& lists, const std::string& number, const std::string& dialCode) {
    // The empty id makes IsTypedNumber true for this entry. Nothing here looks for duplicates.
    lists.m_recipientNumbers.push_back(number);
    lists.m_recipientIds.emplace_back();
    lists.m_recipientDialCodes.push_back(dialCode);
    lists.m_recipientTexts.push_back(number);
    lists.m_recipientNames.emplace_back();
    lists.m_recipientMemberCounts.emplace_back();
}

AddNumberOutcome AddTypedNumber(RecipientLists& lists, const std::string& fieldText, const std::string& mask,
                                const std::string& dialCode) {
    const std::string number = TrimWhiteSpace(fieldText);
    if (number.empty()) {
        ShowMessage(kMessageCaption, "Enter Fax Number", MessageIcon::Warning);
        return AddNumberOutcome::Empty;
    }
    if (IsFaxNumberInvalid(number, mask)) {
        ShowMessage(kMessageCaption, "Invalid Fax Number", MessageIcon::Warning);
        return AddNumberOutcome::Invalid;
    }
    AppendTypedNumber(lists, number, dialCode);
    return AddNumberOutcome::Added;
}

void RemoveRecipient(RecipientLists& lists, std::size_t index) {
    EraseAt(lists.m_recipientNumbers, index);
    EraseAt(lists.m_recipientIds, index);
    EraseAt(lists.m_recipientDialCodes, index);
    EraseAt(lists.m_recipientTexts, index);
    EraseAt(lists.m_recipientNames, index);
    EraseAt(lists.m_recipientMemberCounts, index);
}

ContactSelection SeedContactSelection(const RecipientLists& lists) {
    return ContactSelection{lists.m_recipientNumbers, lists.m_recipientIds, lists.m_recipientNames,
                            lists.m_recipientMemberCounts};
}

void MergeContactSelection(RecipientLists& lists, const ContactSelection& chosen) {
    const std::size_t count = std::min({chosen.m_numbers.size(), chosen.m_uuids.size(), chosen.m_names.size(),
                                        chosen.m_memberCounts.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const auto& numbers = lists.m_recipientNumbers;
        // The search also sees entries added earlier in this loop, so a number chosen twice is
        // listed once, and recipients handed out by SeedContactSelection are not added again.
        if (std::find(numbers.begin(), numbers.end(), chosen.m_numbers[i]) != numbers.end()) {
            continue;
        }
        lists.m_recipientNumbers.push_back(chosen.m_numbers[i]);
        lists.m_recipientIds.push_back(chosen.m_uuids[i]);
        // A chosen contact carries no dial code, but the list still needs an entry to stay
        // aligned.
        lists.m_recipientDialCodes.emplace_back();
        lists.m_recipientTexts.push_back(chosen.m_names[i]);
        lists.m_recipientNames.push_back(chosen.m_names[i]);
        lists.m_recipientMemberCounts.push_back(chosen.m_memberCounts[i]);
    }
}

} // namespace orvane
