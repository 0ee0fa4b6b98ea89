#pragma once

#include "api_request.h"
#include "cover_pages.h"
#include "recipients.h"

#include <string>

namespace orvane {

// What the send window holds when the user presses Send.
struct SendInput {
    std::string numberFieldText; // as the number field shows it
    std::string mask;            // of the current country
    std::string dialCode;        // of the current country
    bool coverPage = false;
    std::string coverPageName; // the cover-page list's text
    std::string deliverTo;
    std::string subject;
    std::string notes;
    std::string documentPath;
    std::string key;
    UploadProgressListener onUploadProgress; // may be empty
};

enum class SendResult {
    InvalidNumber, // "Invalid Fax Number" shown; the number field wants the focus
    NoRecipients,  // "Fax Number is empty" shown
    Relogin,       // the account identifiers are missing; shown
    NotSent,       // the service or the network refused; shown
    Sent,          // accepted; the window closes
};

struct SendOutcome {
    SendResult result;
    bool numberAdded = false; // the typed number joined the recipients
};

// Checks the input, adds a typed number, and sends the fax. The recipients
// keep everything that was added, whatever the outcome.
SendOutcome SendFax(RecipientLists& recipients, const CoverPageList& coverPages, const SendInput& input);

// Whether the stored account allows a cover page; shows which identifier is
// missing when it does not.
bool AccountReadyForCoverPage();

} // namespace orvane
