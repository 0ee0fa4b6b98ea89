/*
 * Builds a fax as a multipart form, sends it and turns the service's reply into a result code and
 * a message. SubmitFax drives the whole path: BuildSubmissionForm splits the recipients into typed
 * numbers and contact ids and adds the document with its sniffed type, PerformApiRequest sends the
 * form, and JudgeSubmissionReply reads the answer by searching for text markers. The code keeps no
 * state between calls, so everything comes from the FaxSubmission passed in.
 */
#include "fax_submission.h"

#include "cloudclient/api_request.h"
#include "platform/job_file.h"
#include "reply_text.h"

#include <string_view>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kSubmissionPath = "/v1/fax/send";
constexpr const char* kAcceptedText = "Success! Your fax has been sent";
constexpr const char* kNotUploadedText = "Unable to upload file";
constexpr const char* kErrorsMarker = "errors\"";
constexpr const char* kErrorTextMarker = "error\":\"";
constexpr int kErrorTextOffset = 8; // past `error":"`
constexpr const char* kSuccessMarker = "success\":";
constexpr int kSuccessValueOffset = 9; // past `success":`
constexpr const char* kTrueLiteral = "true";
constexpr const char* kPdfSignature = "%PDF-";
constexpr const char* kPostScriptSignature = "%!";
// Length of "%PDF-", the longer signature. DocumentContentType reads only this many bytes, so a
// longer signature added later must raise it or it could never match.
constexpr std::size_t kLongestSignature = 5;
constexpr const char* kMessageMarker = "message\":";
constexpr int kMessageTextOffset = 9; // past `message":`

std::string Joined(const std::vector<std::string>& pieces) {
    std::string joined;
    for (const auto& piece : pieces) {
        // The comma waits until something has been joined, so "a" and "b" give "a,b" and an empty
        // list gives an empty string.
        if (!joined.empty()) {
            joined += ',';
        }
        joined += piece;
    }
    return joined;
}

std::string InternationalNumber(std::string number, const std::string& dialCode) {
    const auto plus = number.find('+');
    // Whatever stands before the first plus is cut off: "1+4420" becomes "+4420".
    if (plus != std::string::npos) {
        number.erase(0, plus);
    }
    std::string normalised;
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (number.compare(i, 2, "1+") == 0) {
            continue; // "1+" becomes "+": the 1 is dropped, the plus stays
        }
        normalised += number[i];
    }
    normalised = FaxNumberDigits(normalised);
    // A number that still has its plus already carries a country code, so the dial code is left
    // out. Otherwise, with dial code "44", "2071234567" becomes "+442071234567".
    if (TextFind(normalised, "+") >= 0) {
        return normalised;
    }
    return "+" + dialCode + normalised;
}

// Only the literal true that the service sends is an acceptance: "false",
// 0, null, an empty text and the like leave the fax unsent, and saying
// otherwise would close the window and delete the document.
bool SaysSuccess(const std::string& text) {
    const int success = TextFind(text, kSuccessMarker);
    if (success < 0) {
        return false;
    }
    const std::string value = TrimWhiteSpace(TextTail(text, success + kSuccessValueOffset));
    if (!value.starts_with(kTrueLiteral)) {
        return false;
    }
    const std::string after = value.substr(std::string_view(kTrueLiteral).size());
    // The literal must end here, so "trueish" is refused while "true,", "true]" and "true" before
    // white space pass. The caller has already removed the braces, which is why a closing brace is
    // not tested and a final "true" leaves nothing after it.
    return after.empty() || after.front() == ',' || after.front() == ']' ||
           TrimWhiteSpace(after.substr(0, 1)).empty();
}

FormPart TextPart(const char* name, const std::string& value) {
    return FormPart{name, value, false, ""};
}

} // namespace

// What the document is, by its first bytes: a conversion that failed leaves
// the captured PostScript (or whatever the driver wrote) to be sent, and it
// must not travel as a PDF.
std::string DocumentContentType(const std::string& path) {
    // Never waits on a FIFO named as the document; the send fails on it later.
    const int fd = OpenRegularFileForReading(path);
    std::string head(kLongestSignature, '\0');
    const ssize_t got = fd >= 0 ? read(fd, head.data(), head.size()) : 0;
    if (fd >= 0) {
        close(fd);
    }
    // Cut to what was really read, so a two-byte file "%!" still matches PostScript. A failed open
    // or read leaves an empty head, which ends as kUnknownType.
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (head.starts_with(kPdfSignature)) {
        return kPdfType;
    }
    if (head.starts_with(kPostScriptSignature)) {
        return kPostScriptType;
    }
    return kUnknownType;
}

std::string NormaliseTypedNumbers(const RecipientLists& recipients) {
    std::vector<std::string> numbers;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        // The same index picks a recipient's number and dial code. JoinContactIds tests the
        // opposite condition, so a recipient lands in exactly one of the two form fields.
        if (recipients.IsTypedNumber(i)) {
            numbers.push_back(
                InternationalNumber(recipients.m_recipientNumbers[i], recipients.m_recipientDialCodes[i]));
        }
    }
    return Joined(numbers);
}

std::string JoinContactIds(const RecipientLists& recipients) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (!recipients.IsTypedNumber(i)) {
            ids.push_back(recipients.m_recipientIds[i]);
        }
    }
    return Joined(ids);
}

std::vector<FormPart> BuildSubmissionForm(const FaxSubmission& fax) {
    // fax.recipients is dereferenced without a check and must be set, although it starts as null.
    std::vector<FormPart> parts = {
        TextPart("recipientFax", NormaliseTypedNumbers(*fax.recipients)),
        TextPart("recipientContacts", JoinContactIds(*fax.recipients)),
        TextPart("coverPage", fax.coverPage ? "true" : "false"),
        FormPart{"file", fax.documentPath, true, DocumentContentType(fax.documentPath)},
    };
    // The cover page texts go along only with a cover page; without one the form ends at the
    // document.
    if (fax.coverPage) {
        parts.push_back(TextPart("recipientName", fax.deliverTo));
        parts.push_back(TextPart("subject", fax.subject));
        parts.push_back(TextPart("notes", fax.notes));
        parts.push_back(TextPart("coverPageId", fax.coverPageId));
    }
    return parts;
}

SubmissionVerdict JudgeSubmissionReply(const std::string& reply) {
    // With the braces gone, {"errors":[{"error":"Bad number"}]} reads "errors":["error":"Bad
    // number"], and cutting after the marker and dropping quotes and the bracket leaves Bad
    // number.
    const std::string text = RemoveAll(RemoveAll(reply, "{"), "}");
    const int errors = TextFind(text, kErrorsMarker);
    // Errors are looked at before success, so a reply with an error text is refused even if it
    // also says success. An errors field without such a text, as in "errors":[], decides nothing
    // and the checks below go on.
    if (errors >= 0) {
        const int errorText = TextFind(text, kErrorTextMarker, errors + 1);
        if (errorText >= 0) {
            const std::string message =
                RemoveAll(RemoveAll(TextTail(text, errorText + kErrorTextOffset), "\""), "]");
            return {kRequestFailedShown, message, MessageIcon::Error};
        }
    }
    if (SaysSuccess(text)) {
        return {kSubmissionAccepted, kAcceptedText, MessageIcon::Information};
    }
    const int message = TextFind(text, kMessageMarker);
    if (message >= 0) {
        return {kRequestFailedShown, RemoveAll(TextTail(text, message + kMessageTextOffset), "\""),
                MessageIcon::Error};
    }
    // A reply with none of the markers, an empty one included, is a refusal too.
    return {kRequestFailedShown, kNotUploadedText, MessageIcon::Error};
}

int SubmitFax(const FaxSubmission& fax) {
    ApiRequest request;
    request.endpoint = ApiEndpoint::Submission;
    request.pathAndQuery = kSubmissionPath;
    request.headers = EndpointHeaderLines(ApiEndpoint::Submission, fax.key);
    request.form = BuildSubmissionForm(fax);
    request.withProgress = true;
    request.onUploadProgress = fax.onUploadProgress;
    std::string reply;
    const int result = PerformApiRequest(request, reply);
    // A transfer that did not succeed hands its own code back; the reply is not judged and no
    // message is shown from here.
    if (result != kRequestOk) {
        return result;
    }
    const SubmissionVerdict verdict = JudgeSubmissionReply(reply);
    ShowMessage(kMessageCaption, verdict.message, verdict.icon);
    return verdict.result;
}

} // namespace orvane
