/*
 * Turns the send window's input into one submitted fax. The typed number is checked and appended
 * first, then the recipient list must not be empty, then a cover page needs the account
 * identifiers from the settings store. A failed check returns before SubmitFax is reached, with
 * its own result.
 */
#include "send_flow.h"

#include "cloudclient/api_request.h"
#include "fax_submission.h"
#include "platform/message_service.h"
#include "reply_text.h"
#include "settings_store.h"

namespace orvane {

bool AccountReadyForCoverPage() {
    // GetSetting also gives "" for an unreadable or overlong value, so those count as missing too.
    if (GetSetting(kSettingsSection, "userId").empty()) {
        ShowMessage(kMessageCaption, "Relogin application to receive userid", MessageIcon::Error);
        return false;
    }
    if (GetSetting(kSettingsSection, "accountId").empty()) {
        ShowMessage(kMessageCaption, "Relogin application to receive accountid", MessageIcon::Error);
        return false;
    }
    return true;
}

SendOutcome SendFax(RecipientLists& recipients, const CoverPageList& coverPages, const SendInput& input) {
    SendOutcome outcome{SendResult::NotSent};
    // A field holding only the mask's literals and blanks is no number.
    const std::string number = TrimWhiteSpace(input.numberFieldText);
    if (!number.empty() && !FaxNumberDigits(number).empty()) {
        // Checked before the append, so a rejected number leaves the list unchanged.
        if (IsFaxNumberInvalid(number, input.mask)) {
            ShowMessage(kMessageCaption, "Invalid Fax Number", MessageIcon::Warning);
            outcome.result = SendResult::InvalidNumber;
            return outcome;
        }
        AppendTypedNumber(recipients, number, input.dialCode);
        // Stays true through a later Relogin or NotSent, telling the caller the number is already
        // in the list.
        outcome.numberAdded = true;
    }
    if (recipients.empty()) {
        ShowMessage(kMessageCaption, "Fax Number is empty", MessageIcon::Warning);
        outcome.result = SendResult::NoRecipients;
        return outcome;
    }
    FaxSubmission fax;
    fax.recipients = &recipients;
    fax.coverPage = input.coverPage;
    fax.deliverTo = input.deliverTo;
    fax.subject = input.subject;
    fax.notes = input.notes;
    fax.documentPath = input.documentPath;
    fax.key = input.key;
    fax.onUploadProgress = input.onUploadProgress;
    if (input.coverPage) {
        fax.coverPageId = FindCoverPageId(coverPages, input.coverPageName);
        if (!AccountReadyForCoverPage()) {
            outcome.result = SendResult::Relogin;
            return outcome;
        }
        // Written before the submission, so the chosen name is kept even when the fax is not sent.
        SetSetting(kSettingsSection, "COVERPAGENAME", input.coverPageName);
    }
    outcome.result = SubmitFax(fax) == kSubmissionAccepted ? SendResult::Sent : SendResult::NotSent;
    return outcome;
}

} // namespace orvane
