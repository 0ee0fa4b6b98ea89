/*
 * Checks how fax recipients are validated, added, merged and removed. A typed number is judged by
 * its digit count against the input mask, and goes into the lists only if it passes; otherwise a
 * message is shown, which a recorder catches. Contacts arrive by another path: a selection is
 * seeded from the current recipients, extended, and merged back without doubling anyone. Both
 * paths fill the same parallel lists, where one index means one recipient, so an addition or
 * removal has to touch them all.
 */
#include "cloudclient/recipients.h"
#include "platform/message_service.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Ten digit places, 3 + 3 + 4, so a number passes this mask with eight digits or more.
constexpr const char* kUsaMask = "(###)-###-####";

struct CheckCase {
    std::string fieldText; // as the masked field shows it, trimmed by the caller
    bool invalid;
};

TEST(Recipients, NumberCheckAllowsTwoMissingDigits) {
    const CheckCase cases[] = {
        {"(555)-123-4   ", true},  // 7 digits
        {"(555)-123-45  ", false}, // 8
        {"(555)-123-4567", false}, // 10
        {"(   )-   -    ", true},  // untouched field
        {"5551234567", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFaxNumberInvalid(c.fieldText, kUsaMask), c.invalid) << c.fieldText;
    }
    // Only the digit places of the mask count, not its punctuation: five pairs also make ten, so
    // eight digits pass and seven fail.
    EXPECT_FALSE(IsFaxNumberInvalid("12345678", "##-##-##-##-##")); // 10-digit mask, 8 digits
    EXPECT_TRUE(IsFaxNumberInvalid("1234567", "##-##-##-##-##"));
}

TEST(Recipients, AddingTypedNumbersShowsTheRightMessage) {
    // Has to exist before the first call, as it collects the messages the calls below show.
    ScopedMessageRecorder messages;
    RecipientLists lists;
    EXPECT_EQ(AddTypedNumber(lists, "   ", kUsaMask, "1"), AddNumberOutcome::Empty);
    EXPECT_EQ(AddTypedNumber(lists, "(   )-   -    ", kUsaMask, "1"), AddNumberOutcome::Invalid);
    EXPECT_EQ(AddTypedNumber(lists, " (555)-123-45   ", kUsaMask, "1"), AddNumberOutcome::Added);
    // Three calls but two messages: a number that is added shows none.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "Enter Fax Number");
    EXPECT_EQ(messages.shown[1].text, "Invalid Fax Number");
    EXPECT_EQ(messages.shown[1].caption, "Orvane");
    EXPECT_EQ(messages.shown[1].icon, MessageIcon::Warning);
    ASSERT_EQ(lists.size(), 1u);
    // The blanks around the typed text are gone, but the punctuation of the mask is kept; here the
    // number also serves as the text shown.
    EXPECT_EQ(lists.m_recipientNumbers[0], "(555)-123-45");
    EXPECT_EQ(lists.m_recipientTexts[0], "(555)-123-45");
    EXPECT_EQ(lists.m_recipientDialCodes[0], "1");
    EXPECT_TRUE(lists.IsTypedNumber(0));
}

TEST(Recipients, ContactsMergeOnceAndRemovalKeepsTheListsParallel) {
    RecipientLists lists;
    ContactSelection chosen = SeedContactSelection(lists);
    chosen.m_numbers.push_back("16135550101");
    chosen.m_uuids.push_back("c-1001");
    chosen.m_names.push_back("Alice Baker");
    chosen.m_memberCounts.push_back("");
    MergeContactSelection(lists, chosen);
    AppendTypedNumber(lists, "(819)-555-0177", "1");

    // A second visit starts from the recipients and picks Alice again.
    ContactSelection again = SeedContactSelection(lists);
    // The seed already holds Alice from the first merge, so this puts her in the selection twice.
    again.m_numbers.push_back("16135550101");
    again.m_uuids.push_back("c-1001");
    again.m_names.push_back("Alice Baker");
    again.m_memberCounts.push_back("");
    MergeContactSelection(lists, again);
    // Two and not three: Alice's second entry was dropped, and the typed number came through the
    // round trip.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists.m_recipientIds[0], "c-1001");
    EXPECT_EQ(lists.m_recipientTexts[0], "Alice Baker");
    EXPECT_EQ(lists.m_recipientDialCodes[0], "");

    RemoveRecipient(lists, 0);
    ASSERT_EQ(lists.size(), 1u);
    // A removal that missed one of these lists would leave it with two entries, and later indexes
    // would pair one recipient's name with another's number.
    for (const auto* list : {&lists.m_recipientIds, &lists.m_recipientDialCodes, &lists.m_recipientTexts,
                             &lists.m_recipientNames, &lists.m_recipientMemberCounts}) {
        EXPECT_EQ(list->size(), 1u);
    }
    EXPECT_TRUE(lists.IsTypedNumber(0));
    EXPECT_EQ(lists.m_recipientNumbers[0], "(819)-555-0177");
    RemoveRecipient(lists, 5); // out of range: nothing happens
    EXPECT_EQ(lists.size(), 1u);
}

} // namespace
} // namespace orvane
