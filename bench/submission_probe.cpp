// LumioUI's fax submission in a process of its own: the send window's
// request (the same form, streamed through the request layer) to the service
// named by ORVANE_API_BASE. The submission benchmark times this program
// against curl -F sending the same form.
//
// submission_probe DOCUMENT NUMBER KEY   (exit 0 when the service accepted the fax)

#include "cloudclient/fax_submission.h"
#include "cloudclient/recipients.h"

#include <cstdio>

namespace {

constexpr int kExitAccepted = 0;
constexpr int kExitRefused = 1;
constexpr int kExitBadArguments = 2;
// The typed number's country: the United States and Canada.
constexpr const char* kDialCode = "1";

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: submission_probe DOCUMENT NUMBER KEY\n", stderr);
        return kExitBadArguments;
    }
    orvane::RecipientLists recipients;
    orvane::AppendTypedNumber(recipients, argv[2], kDialCode);
    orvane::FaxSubmission fax;
    fax.recipients = &recipients;
    fax.documentPath = argv[1];
    fax.key = argv[3];
    return orvane::SubmitFax(fax) == orvane::kSubmissionAccepted ? kExitAccepted : kExitRefused;
}
