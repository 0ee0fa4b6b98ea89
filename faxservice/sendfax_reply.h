#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What sendfax's output says. It prints one line per queued job,
// "request id is 12 (group id 12) for host localhost (2 files)", in the
// order of its destinations, and its errors on the error stream.

struct QueuedFax {
    std::string jobId;
    std::string groupId;
};

// The jobs the output reports as queued, in order.
std::vector<QueuedFax> QueuedFaxes(const std::string& output);

// True when the output says the server could not be reached or could not
// take jobs now (no connection, an unknown host, its scheduler not running):
// the job is to be tried again later.
bool ServerUnavailable(const std::string& output);

// The destination sendfax itself refused as empty ('Null destination for
// "#".'), before it queued anything; nullopt for any other output.
std::optional<std::string> NullDestination(const std::string& output);

// What the server quoted of each command it refused for good (HylaFAX's
// protocol answer 500, "500 <quoted>\": Command not recognized.", e.g. the
// part of a destination too long for a protocol line that fitted in it).
std::vector<std::string> PermanentlyRefusedTexts(const std::string& output);

// The columns faxstat lists jobs in, for TaggedFaxes: its "JobFmt" (job id,
// group id, job tag, number, separated by '|').
inline constexpr const char* kFaxstatJobFormat = "%j|%g|%J|%e";

struct TaggedFax {
    std::string jobId;
    std::string groupId;
    std::string tag;
    std::string number;
};

// The jobs that faxstat's output lists in kFaxstatJobFormat; headers and
// other lines are passed over. A number may hold '|': it is the last column.
std::vector<TaggedFax> TaggedFaxes(const std::string& faxstatOutput);

// The columns faxstat lists jobs in for FollowedFaxes, from a HOME of their
// own: job id, job tag, state letter, pages sent:total, dials made:allowed,
// and the status last, as the one column of free text. The tags the service
// gives have no separator in them; another's that has one shifts the line's
// columns, which then match none of the service's faxes.
inline constexpr const char* kFaxstatFollowFormat = "%j|%J|%a|%P|%D|%s";

// One job as faxstat lists it in kFaxstatFollowFormat.
struct ListedFax {
    std::string jobId;
    std::string tag;    // the job tag it was given; empty when none
    char state = '?';   // HylaFAX's letter: 'D' done, 'F' failed, else still open
    std::string pages;  // "sent:total", e.g. "1:2"
    std::string dials;  // "made:allowed", e.g. "7:12"
    std::string status; // HylaFAX's reason, e.g. "Busy signal detected"; often empty when done
};

// The jobs faxstat's output lists in kFaxstatFollowFormat (both queues'
// lists); headers and other lines are passed over.
std::vector<ListedFax> ListedFaxes(const std::string& faxstatOutput);

// Whether HylaFAX is finished with a job in `state`: sent, or failed for
// good (removed, its kill time reached, too many dials or tries...).
bool IsFinalFaxState(char state);

// Whether a job in `state` was sent: HylaFAX is done with it, not failed.
bool IsSentFaxState(char state);

// The output's error lines (all but the queued-job lines), joined by "; ",
// for the outcome.
std::string FailureText(const std::string& output);

} // namespace orvane
