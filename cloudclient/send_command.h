#pragma once

#include "cloudclient/countries.h"
#include "platform/command_options.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// `lumioui --send`: faxes PDF or PostScript files from a shell, without a
// window, through the send window's own submission (SendFax) with the key
// stored by signing in. Each file is one fax to every recipient.

// Exit statuses; the README and the man page list them.
inline constexpr int kSendExitSent = 0;    // the service accepted every fax
inline constexpr int kSendExitFailure = 1; // anything else (Ghostscript missing, no temporary room)
inline constexpr int kSendExitUsage = kUsageExitStatus;
inline constexpr int kSendExitRefusedNumber = 3; // a number does not fit its country, or no such contact
inline constexpr int kSendExitNoKey = 4;         // no key stored, or its account needs a new sign-in
inline constexpr int kSendExitNotADocument = 5;  // not a PDF or PostScript file, or no PDF could be made
inline constexpr int kSendExitNotSent = 6;       // the transfer failed or the service did not accept a fax

// The whole of lumioui's command line: the send options, and the window's
// own words ("-fromspooler ...", "/KEY=..."), which are handed through.
CommandLineGrammar LumioUiGrammar();

// What `lumioui --send` was asked to do.
struct SendCommand {
    std::vector<std::string> numbers; // each as given, split at ","
    std::string countryCode;
    std::vector<std::string> contacts;
    std::optional<std::string> coverPageName;
    bool coverPage = false;
    std::string recipientName;
    std::string subject;
    std::string remarks;
    bool json = false;
    std::vector<std::string> files; // "-" is standard input
};

// The send command of a command line; `error` says why there is none when
// its options do not go together (nothing may be sent then).
std::optional<SendCommand> ReadSendCommand(const CommandOptions& options, std::string& error);

// Whether the command line asks for anything of --send without --send: an
// error then, so that it is never taken for a document to open.
bool UsesSendOptionsWithoutSend(const CommandOptions& options);

// Runs `lumioui --send` and returns its exit status. Prints one line per
// fax (or, with --json, one JSON object) on standard output; what went wrong
// before anything was sent goes to standard error. `countries` are the
// tables built into LumioUI.
int RunSendCommand(const CommandOptions& options, const ProgramUsage& usage,
                   const CountryResources& countries);

// `text` as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD.
std::string JsonString(const std::string& text);

} // namespace orvane
