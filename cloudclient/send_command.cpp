/*
 * Runs the command line's send mode: ReadSendCommand turns parsed options into a SendCommand or an
 * error, and RunSendCommand gives the command to a SendRun. The run checks documents, key,
 * recipients and cover page, converts PostScript to PDF and only then sends, ending at the first
 * step that does not return kSendExitSent. Its members carry what one step finds to later ones, so
 * the order of steps matters. Recorded messages end up on standard error or as a fax's answer,
 * while results go to standard output as lines or as one JSON object.
 */
#include "send_command.h"

#include "cloudclient/contacts.h"
#include "cloudclient/cover_pages.h"
#include "cloudclient/fax_submission.h"
#include "cloudclient/print_job.h"
#include "cloudclient/reply_text.h"
#include "cloudclient/send_flow.h"
#include "cloudclient/settings_store.h"
#include "platform/file_descriptor.h"
#include "platform/install_folder.h"
#include "platform/job_file.h"
#include "platform/message_service.h"
#include "platform/temp_folder.h"
#include "platform/time_stamp.h"
#include "platform/unique_file.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr const char* kSendOption = "--send";
constexpr const char* kToOption = "--to";
constexpr const char* kCountryOption = "--country";
constexpr const char* kContactOption = "--contact";
constexpr const char* kCoverPageOption = "--cover-page";
constexpr const char* kNoCoverPageOption = "--no-cover-page";
constexpr const char* kRecipientNameOption = "--recipient-name";
constexpr const char* kSubjectOption = "--subject";
constexpr const char* kRemarksOption = "--remarks";
constexpr const char* kJsonOption = "--json";
constexpr const char* kHelpOption = "--help";
constexpr const char* kVersionOption = "--version";
// The send window starts with the USA chosen.
constexpr const char* kDefaultCountryCode = "US";
constexpr const char* kStandardInput = "-";
constexpr const char* kNumberSeparator = ",";
constexpr const char* kStandardInputPrefix = "lumioui-input-";
constexpr const char* kStandardInputExtension = ".job";
constexpr const char* kCopyPrefix = "lumioui-copy-";
constexpr const char* kCopyExtension = ".ps";
constexpr const char* kProgram = "lumioui";

// Presence counts, not content: --subject with an empty value still asks for a cover page.
bool GivesCoverPageFields(const CommandOptions& options) {
    return options.Has(kRecipientNameOption) || options.Has(kSubjectOption) || options.Has(kRemarksOption);
}

std::string JoinedWith(const std::vector<std::string>& items, const std::string& separator) {
    std::string joined;
    for (const auto& item : items) {
        // The separator goes in only once something has been joined, so US and CA give "US, CA".
        joined += (joined.empty() ? "" : separator) + item;
    }
    return joined;
}

bool IsUtf8Continuation(unsigned char byte) {
    constexpr unsigned char kContinuationMask = 0xC0;
    constexpr unsigned char kContinuationBits = 0x80;
    return (byte & kContinuationMask) == kContinuationBits;
}

// The length of the well-formed UTF-8 sequence at `at`; 0 when there is none.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    constexpr unsigned char kLastSingleByte = 0x7F;
    // The leads C0 and C1 could only begin overlong forms of single bytes, so two-byte sequences
    // start at C2. F4 is the last lead that can stay within U+10FFFF.
    constexpr unsigned char kFirstOfTwo = 0xC2;
    constexpr unsigned char kFirstOfThree = 0xE0;
    constexpr unsigned char kFirstOfFour = 0xF0;
    constexpr unsigned char kLastLead = 0xF4;
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead <= kLastSingleByte) {
        return 1;
    } else if (lead >= kFirstOfTwo && lead < kFirstOfThree) {
        length = 2;
    } else if (lead >= kFirstOfThree && lead < kFirstOfFour) {
        length = 3;
    } else if (lead >= kFirstOfFour && lead <= kLastLead) {
        length = 4;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed; this check also keeps the
    // loop below inside the text.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsUtf8Continuation(static_cast<unsigned char>(text[at + i]))) {
            return 0;
        }
    }
    return length;
}

// A file to fax: its name as given, the file that goes, and whether that
// file is one of ours (a copy, a conversion), removed once the run is over.
struct Document {
    std::string shownName;
    std::string path;
    bool ours = false;
};

// One document's outcome. SendEach adds one for each document it tries, so a run that ends in an
// earlier step has none.
struct FaxResult {
    std::string file;
    bool sent = false;
    std::string answer;
};

// The result as one JSON object on a line of its own.
std::string JsonResult(int status, const std::string& error, const std::vector<FaxResult>& faxes) {
    // The outer sent is true only when the whole run succeeded; each entry in faxes has its own.
    std::string json =
        "{\"status\":" + std::to_string(status) + ",\"sent\":" + (status == kSendExitSent ? "true" : "false");
    if (!error.empty()) {
        json += ",\"error\":" + JsonString(error);
    }
    json += ",\"faxes\":[";
    for (std::size_t i = 0; i < faxes.size(); ++i) {
        json += (i > 0 ? "," : "") + std::string("{\"file\":") + JsonString(faxes[i].file) +
                ",\"sent\":" + (faxes[i].sent ? "true" : "false") +
                ",\"answer\":" + JsonString(faxes[i].answer) + "}";
    }
    return json + "]}\n";
}

// One run of `lumioui --send`, step by step; each step returns the exit
// status to end with, or kSendExitSent to go on.
class SendRun {
public:
    // Both arguments are kept by reference, so they must outlive the run.
    SendRun(const SendCommand& command, const CountryResources& countries)
        : command_(command), countries_(countries) {}
    ~SendRun();
    // A copy would hold the same documents, and its destructor would remove files the other still
    // uses.
    SendRun(const SendRun&) = delete;
    SendRun& operator=(const SendRun&) = delete;

    int Run();
    // Prints the JSON result when it was asked for.
    void Report(int status) const;

private:
    int TakeDocuments();
    int TakeKey();
    int TakeRecipients();
    int TakeContact(const std::string& name);
    int TakeCoverPage();
    int ConvertPostScript();
    int SendEach();

    int Fail(int status, const std::string& why);
    // Tells on standard error what the logic showed and nobody has told yet.
    void TellShownMessages();
    std::string LastShownMessage() const;

    const SendCommand& command_;
    const CountryResources& countries_;
    ScopedMessageRecorder messages_;
    // How many of the recorded messages, counted from the front, are already told or used as an
    // answer.
    std::size_t toldMessages_ = 0;
    // Set by Fail alone, so it stays empty when SendEach merely reports a fax as not sent.
    std::string error_;
    std::string key_;
    CountrySelection country_;
    RecipientLists recipients_;
    CoverPageList coverPages_;
    std::string coverPageName_;
    std::vector<Document> documents_;
    std::vector<FaxResult> faxes_;
};

// Runs after success and failure alike, so copies and conversions go away whichever step ended the
// run. The user's own files have ours false and stay.
SendRun::~SendRun() {
    for (const auto& document : documents_) {
        if (document.ours) {
            RemoveJobFile(document.path);
        }
    }
}

// Returns the status it was given, so that a step can record the reason and end in one statement.
// Earlier messages are told first and so stand before the reason.
int SendRun::Fail(int status, const std::string& why) {
    TellShownMessages();
    error_ = why;
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return status;
}

void SendRun::TellShownMessages() {
    for (; toldMessages_ < messages_.shown.size(); ++toldMessages_) {
        std::fprintf(stderr, "%s: %s\n", kProgram, messages_.shown[toldMessages_].text.c_str());
    }
}

std::string SendRun::LastShownMessage() const {
    return messages_.shown.empty() ? std::string() : messages_.shown.back().text;
}

// Standard input becomes a file of ours first: its kind is told by its first
// bytes, and the submission reads a file.
std::optional<std::string> CopyStandardInput() {
    const auto path =
        ReserveUniqueFile(GetTempFolder(), kStandardInputPrefix, CurrentTimeStamp(), kStandardInputExtension);
    if (!path) {
        return std::nullopt;
    }
    // The file is opened without O_CREAT, so it must already exist from the reservation, and
    // O_NOFOLLOW refuses a symbolic link in its place.
    const FileDescriptor copy(open(path->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (copy.get() < 0 || !CopyAll(STDIN_FILENO, copy.get())) {
        // No Document names this file yet, so the destructor of SendRun would not remove it.
        RemoveJobFile(*path);
        return std::nullopt;
    }
    return path;
}

int SendRun::TakeDocuments() {
    for (const auto& file : command_.files) {
        Document document{file, file, false};
        if (file == kStandardInput) {
            const auto copy = CopyStandardInput();
            if (!copy) {
                return Fail(kSendExitFailure, "standard input cannot be kept in " + GetTempFolder());
            }
            document = {file, *copy, true};
        }
        // Stored before its kind is checked, so that the destructor also removes a copy of
        // standard input that turns out to be no document.
        documents_.push_back(document);
        if (DocumentContentType(document.path) == kUnknownType) {
            return Fail(kSendExitNotADocument, file + ": not a PDF or PostScript document");
        }
    }
    return kSendExitSent;
}

int SendRun::TakeKey() {
    key_ = GetSetting(kSettingsSection, "USERNAME");
    if (key_.empty()) {
        return Fail(kSendExitNoKey, "no key is stored: sign in first (lumioui, or lumioui /KEY=KEY)");
    }
    return kSendExitSent;
}

// Typed numbers are added before contacts, so a contact whose number was already given in the same
// spelling with --to is skipped by MergeContactSelection.
int SendRun::TakeRecipients() {
    CountryCatalogue catalogue;
    catalogue.Load(countries_);
    const auto country = catalogue.SelectByCode(command_.countryCode);
    if (!country) {
        return Fail(kSendExitUsage, "no country " + command_.countryCode + " is offered; the countries are " +
                                        JoinedWith(catalogue.OfferedCodes(), ", "));
    }
    country_ = *country;
    for (const auto& number : command_.numbers) {
        // One number that does not fit ends the run before any fax is sent.
        if (!FitsFaxNumberMask(number, country_.mask)) {
            return Fail(kSendExitRefusedNumber, "invalid fax number " + number + " for " +
                                                    command_.countryCode + " (" + country_.mask + ")");
        }
        AppendTypedNumber(recipients_, number, country_.dialCode);
    }
    for (const auto& name : command_.contacts) {
        if (const int status = TakeContact(name); status != kSendExitSent) {
            return status;
        }
    }
    return kSendExitSent;
}

// Chooses the contact as the contacts window would: the first listed under
// exactly that name, an organisation with its members.
int SendRun::TakeContact(const std::string& name) {
    std::string reply;
    if (FetchContacts(kContactsOrderAscending, name, reply) != kRequestOk) {
        return Fail(kSendExitNotSent, "the contacts could not be read");
    }
    const std::vector<std::string> records = ScanContactsReply(reply);
    std::vector<PageRow> rows;
    bool found = false;
    for (const auto& record : records) {
        PageRow row{ParseContactRecord(record), false};
        // Only the first match is marked, and members are passed over: with two contacts named
        // Ann, the second stays unmarked.
        row.marked = !found && !row.contact.member && row.contact.name == name;
        found = found || row.marked;
        // Unmarked rows are kept too, so that rows and records match index for index in
        // CollectSelection.
        rows.push_back(row);
    }
    if (!found) {
        return Fail(kSendExitRefusedNumber, "no contact is named " + name);
    }
    ContactSelection selection;
    CollectSelection(rows, records, static_cast<int>(records.size()), selection);
    MergeContactSelection(recipients_, selection);
    return kSendExitSent;
}

int SendRun::TakeCoverPage() {
    if (!command_.coverPage) {
        return kSendExitSent;
    }
    if (!AccountReadyForCoverPage()) {
        return Fail(kSendExitNoKey, "the account's details are missing: sign in again");
    }
    if (FetchCoverPages(key_, coverPages_) != kRequestOk) {
        return Fail(kSendExitNotSent, "the cover pages could not be read");
    }
    // A name given by the user must exist in the account; no other page is put in its place.
    if (command_.coverPageName) {
        if (FindCoverPageId(coverPages_, *command_.coverPageName).empty()) {
            return Fail(kSendExitUsage, "no cover page is named " + *command_.coverPageName +
                                            "; the account has " + JoinedWith(coverPages_.names, ", "));
        }
        coverPageName_ = *command_.coverPageName;
        return kSendExitSent;
    }
    // The one the window would offer first.
    const int chosen =
        PreselectCoverPage(coverPages_.names, LastUsedCoverPageName(), coverPages_.defaultName);
    // A negative index means nothing could be chosen; it must be caught before the cast to an
    // unsigned index.
    if (chosen < 0) {
        return Fail(kSendExitUsage, "the account has no cover page");
    }
    coverPageName_ = coverPages_.names[static_cast<std::size_t>(chosen)];
    return kSendExitSent;
}

// The conversion works on a copy of ours, which it consumes: the user's own
// file is never touched.
std::optional<std::string> CopyOfFile(const std::string& path) {
    const FileDescriptor from(OpenRegularFileForReading(path));
    const auto copy = ReserveUniqueFile(GetTempFolder(), kCopyPrefix, CurrentTimeStamp(), kCopyExtension);
    if (from.get() < 0 || !copy) {
        return std::nullopt;
    }
    const FileDescriptor to(open(copy->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (to.get() < 0 || !CopyAll(from.get(), to.get())) {
        RemoveJobFile(*copy);
        return std::nullopt;
    }
    return copy;
}

// Runs after the checks of key, recipients and cover page, so no conversion time is spent on a run
// that those would refuse. Documents that are already PDF pass unchanged.
int SendRun::ConvertPostScript() {
    for (auto& document : documents_) {
        if (DocumentContentType(document.path) != kPostScriptType) {
            continue;
        }
        if (!document.ours) {
            const auto copy = CopyOfFile(document.path);
            if (!copy) {
                return Fail(kSendExitFailure,
                            document.shownName + ": no copy can be made in " + GetTempFolder());
            }
            // Recorded before converting, so that the destructor removes the copy if the
            // conversion fails.
            document = {document.shownName, *copy, true};
        }
        // The conversion gets a variable of its own, and the document takes the new path only on
        // success; after a failure it still names the file that went in.
        std::string converted = document.path;
        const IntakeResult result = ConvertPrintJob(converted, GetInstallFolder(), CurrentTimeStamp, nullptr);
        if (result == IntakeResult::Converted) {
            document.path = converted;
            continue;
        }
        // Ghostscript failing to start says nothing about the document, so the status differs from
        // that of the two cases below.
        if (result == IntakeResult::GhostscriptMissing) {
            return Fail(kSendExitFailure,
                        "Ghostscript cannot be started: " + GetInstallFolder() + kGhostscriptPath);
        }
        if (result == IntakeResult::TimedOut) {
            return Fail(kSendExitNotADocument, document.shownName + ": no PDF was made within " +
                                                   std::to_string(ConversionTimeLimit().count()) + " s");
        }
        return Fail(kSendExitNotADocument,
                    document.shownName + ": the PostScript could not be made into a PDF");
    }
    return kSendExitSent;
}

// A fax that fails does not stop the ones after it, and the status keeps the first failure: the
// results sent, relogin, not sent end with kSendExitNoKey.
int SendRun::SendEach() {
    int status = kSendExitSent;
    for (const auto& document : documents_) {
        SendInput input;
        input.mask = country_.mask;
        input.dialCode = country_.dialCode;
        input.coverPage = command_.coverPage;
        input.coverPageName = coverPageName_;
        input.deliverTo = command_.recipientName;
        input.subject = command_.subject;
        input.notes = command_.remarks;
        input.documentPath = document.path;
        input.key = key_;
        const SendOutcome outcome = SendFax(recipients_, coverPages_, input);
        const bool sent = outcome.result == SendResult::Sent;
        // The answer is this fax's line; it is not told twice.
        faxes_.push_back({document.shownName, sent, LastShownMessage()});
        // Moves past every message recorded so far, so that TellShownMessages does not repeat this
        // answer on standard error.
        toldMessages_ = messages_.shown.size();
        // With --json, standard output must hold the JSON object alone.
        if (!command_.json) {
            std::printf("%s: %s: %s\n", document.shownName.c_str(), sent ? "sent" : "not sent",
                        faxes_.back().answer.c_str());
            // Flushed after each fax, because a pipe or file would otherwise get the lines only
            // when the buffer fills or the program ends.
            std::fflush(stdout);
        }
        if (!sent && status == kSendExitSent) {
            status = outcome.result == SendResult::Relogin ? kSendExitNoKey : kSendExitNotSent;
        }
    }
    return status;
}

int SendRun::Run() {
    using Step = int (SendRun::*)();
    // The order is binding: TakeCoverPage needs the key from TakeKey, and SendEach needs the
    // results of all the steps before it.
    for (const Step step : {&SendRun::TakeDocuments, &SendRun::TakeKey, &SendRun::TakeRecipients,
                            &SendRun::TakeCoverPage, &SendRun::ConvertPostScript, &SendRun::SendEach}) {
        const int status = (this->*step)();
        TellShownMessages();
        if (status != kSendExitSent) {
            return status;
        }
    }
    return kSendExitSent;
}

void SendRun::Report(int status) const {
    if (command_.json) {
        std::fputs(JsonResult(status, error_, faxes_).c_str(), stdout);
    }
}

} // namespace

CommandLineGrammar LumioUiGrammar() {
    // The flag beside each option tells whether it takes a value: ReadSendCommand reads those
    // marked true through Values or LastValue, and the others through Has.
    return {{{kSendOption, false},
             {kToOption, true},
             {kCountryOption, true},
             {kContactOption, true},
             {kCoverPageOption, true},
             {kNoCoverPageOption, false},
             {kRecipientNameOption, true},
             {kSubjectOption, true},
             {kRemarksOption, true},
             {kJsonOption, false}},
            // The print agent's and an installer's command lines, read by
            // the window and the silent sign-in as they always were.
            {"-fromspooler", "/KEY="},
            true};
}

bool UsesSendOptionsWithoutSend(const CommandOptions& options) {
    if (options.Has(kSendOption)) {
        return false;
    }
    // So --json alone gives true, while --help alone or no option at all gives false.
    for (const auto& option : options.given) {
        if (option.name != kHelpOption && option.name != kVersionOption) {
            return true;
        }
    }
    return false;
}

// Fills the whole command first and checks it afterwards, reporting only the first problem found.
// The caller must pass error empty, since any text in it counts as a refusal.
std::optional<SendCommand> ReadSendCommand(const CommandOptions& options, std::string& error) {
    SendCommand command;
    for (const auto& list : options.Values(kToOption)) {
        // One --to may hold several numbers: 5550100,,5550101 gives three pieces, and the empty
        // middle one is refused below.
        for (const auto& number : SplitText(list, kNumberSeparator)) {
            command.numbers.push_back(TrimWhiteSpace(number));
        }
    }
    // For a repeated --country the last value counts, whereas repeated --to and --contact options
    // add up.
    command.countryCode = options.LastValue(kCountryOption).value_or(kDefaultCountryCode);
    command.contacts = options.Values(kContactOption);
    command.coverPageName = options.LastValue(kCoverPageOption);
    // A recipient name, subject or remark is enough to ask for a cover page; without a page name
    // TakeCoverPage picks one.
    command.coverPage = command.coverPageName || GivesCoverPageFields(options);
    command.recipientName = options.LastValue(kRecipientNameOption).value_or("");
    command.subject = options.LastValue(kSubjectOption).value_or("");
    command.remarks = options.LastValue(kRemarksOption).value_or("");
    command.json = options.Has(kJsonOption);
    command.files = options.operands;

    if (!options.handedThrough.empty()) {
        error = options.handedThrough.front() + " does not go with --send";
    } else if (options.Has(kNoCoverPageOption) && command.coverPage) {
        error = "--no-cover-page does not go with --cover-page, --recipient-name, --subject or --remarks";
    } else if (command.numbers.empty() && command.contacts.empty()) {
        error = "no recipient: give --to NUMBER or --contact NAME";
    } else if (std::find(command.numbers.begin(), command.numbers.end(), "") != command.numbers.end()) {
        error = "an empty fax number in --to";
    } else if (std::find(command.contacts.begin(), command.contacts.end(), "") != command.contacts.end()) {
        error = "an empty name in --contact";
    } else if (command.files.empty()) {
        error = "no FILE to send";
    } else if (std::count(command.files.begin(), command.files.end(), kStandardInput) > 1) {
        // The first copy reads standard input to its end, which would leave nothing for a second.
        error = "standard input (-) can be sent once only";
    }
    if (!error.empty()) {
        return std::nullopt;
    }
    return command;
}

int RunSendCommand(const CommandOptions& options, const ProgramUsage& usage,
                   const CountryResources& countries) {
    std::string error;
    const auto command = ReadSendCommand(options, error);
    if (!command) {
        // The refusal is answered as a usage error by the standard options: the copy carries the
        // text, and reading the status relies on a set error being answered with one.
        CommandOptions refused = options;
        refused.error = error;
        const int status = *AnswerStandardOptions(refused, usage);
        if (options.Has(kJsonOption)) {
            std::fputs(JsonResult(status, error, {}).c_str(), stdout);
        }
        return status;
    }
    SendRun run(*command, countries);
    const int status = run.Run();
    run.Report(status);
    return status;
}

std::string JsonString(const std::string& text) {
    constexpr unsigned char kFirstPrintable = 0x20;
    constexpr const char* kReplacement = "\\ufffd";
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            json += kReplacement;
            ++at;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += text[at];
        } else if (byte < kFirstPrintable) {
            char escaped[sizeof("\\u0000")];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json.append(text, at, length);
        }
        at += length;
    }
    return json + "\"";
}

} // namespace orvane
