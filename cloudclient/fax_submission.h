#pragma once

#include "api_request.h"
#include "platform/message_service.h"
#include "recipients.h"

#include <string>
#include <vector>

namespace orvane {

// Everything a fax is sent with, as the send window holds it.
struct FaxSubmission {
    const RecipientLists* recipients = nullptr;
    bool coverPage = false;
    std::string deliverTo;
    std::string subject;
    std::string notes;
    std::string coverPageId;
    std::string documentPath;
    std::string key;
    UploadProgressListener onUploadProgress; // may be empty
};

inline constexpr const char* kPdfType = "application/pdf";
inline constexpr const char* kPostScriptType = "application/postscript";
inline constexpr const char* kUnknownType = "application/octet-stream";

// What the document at `path` is, by its first bytes: kPdfType,
// kPostScriptType, or kUnknownType (also for anything but a regular file).
std::string DocumentContentType(const std::string& path);

// The typed numbers in international form ("+" dial code digits), joined by ",".
std::string NormaliseTypedNumbers(const RecipientLists& recipients);

// The ids of the chosen contacts, joined by ",".
std::string JoinContactIds(const RecipientLists& recipients);

// The form parts in the order the service reads them.
std::vector<FormPart> BuildSubmissionForm(const FaxSubmission& fax);

struct SubmissionVerdict {
    int result; // 1 accepted, -1 refused
    std::string message;
    MessageIcon icon;
};

// What the service's reply to a submission says.
SubmissionVerdict JudgeSubmissionReply(const std::string& reply);

// Sends the fax: 1 when the service accepted it, -1 after a message, -2
// without a transfer handle.
int SubmitFax(const FaxSubmission& fax);

inline constexpr int kSubmissionAccepted = 1;

} // namespace orvane
