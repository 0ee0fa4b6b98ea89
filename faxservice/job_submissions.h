#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// The record the fax service keeps in each job folder, submissions.tsv, one
// line for each step, written before the next step is taken:
//   "<n>\tcalling\t<tag>\t<n>,<n>...\t<server>"  before each sendfax call,
//       with the job tag it gives HylaFAX, its destinations (n counts from 1)
//       and the server (host or host:port) it goes to
//   "<n>\tqueued\t<number>\t<job>\t<group>\t<server>\t<tag>"  a destination
//       HylaFAX took, with the HylaFAX job and group ids, the server and the
//       call's tag (older records end after the group id)
//   "<n>\trefused\t<number>\t<reason>"  a destination that is not sent
//   "<n>\texpired\t<number>\t<reason>"  one still waiting at its kill time
//   "<n>\tuncertain\t<number>\t<reason>"  one whose call's outcome is not
//       known and cannot be learnt: it may have been sent, and is not sent
//       again
//   "<n>\tended\t<sent|failed|unknown>\t<what HylaFAX said>"  how HylaFAX
//       finished with a queued destination's job
//   "-\tfollowed\t<by what>"  the queued faxes are followed until they end
//   "-\tcut\t<tag>"  the service stopped that call's sendfax itself (its
//       time limit, or the service was asked to end)
//   "-\tunqueued\t<tag>"  HylaFAX was found to hold no job of a cut call:
//       its destinations are open again
//   "-\ttold\t<what>"  the user was told of something that is told once
//       (kToldWaiting: that the job waits)

inline constexpr const char* kSubmissionsFileName = "submissions.tsv";
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kRefused = "refused";
inline constexpr const char* kExpired = "expired";
inline constexpr const char* kUncertain = "uncertain";
inline constexpr const char* kCalling = "calling";
inline constexpr const char* kEnded = "ended";
inline constexpr const char* kFollowed = "followed";
inline constexpr const char* kCut = "cut";
inline constexpr const char* kUnqueued = "unqueued";
inline constexpr const char* kTold = "told";
inline constexpr const char* kToldWaiting = "waiting";
// How a queued destination's HylaFAX job ended.
inline constexpr const char* kSent = "sent";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kUnknown = "unknown"; // HylaFAX lists the job no more

// One settled destination.
struct Settlement {
    std::string state; // kQueued, kRefused, kExpired or kUncertain
    std::string faxNumber;
    std::string detail; // the reason; of a queued one "<job>\t<group>..." as written
    // Of a queued one: where HylaFAX keeps it. `server` and `tag` are empty
    // in records written before they were kept.
    std::string jobId = {};
    std::string groupId = {};
    std::string server = {};
    std::string tag = {};
};

// How HylaFAX finished with one queued destination.
struct Ending {
    std::string state; // kSent, kFailed or kUnknown
    std::string detail;
};

// One sendfax call as it was begun.
struct Call {
    std::vector<std::size_t> places;
    std::string server;    // empty in older records: the configured one
    bool cut = false;      // the service stopped its sendfax itself
    bool unqueued = false; // HylaFAX was found to hold nothing of it
};

// The settled destinations by their place, how the queued ones ended, and
// every sendfax call by its tag.
struct Submissions {
    std::map<std::size_t, Settlement> settled;
    std::map<std::size_t, Ending> endings;
    bool followed = false;
    std::map<std::string, Call> calls;
    std::set<std::string> told;

    // Whether the place's fax was queued and has not ended.
    bool IsOpen(std::size_t place) const;
    // Whether any queued fax has not ended.
    bool AnyOpen() const;
};

// Reads the record; lines it cannot read are passed over, and a missing
// file is an empty record.
Submissions ReadSubmissions(const std::string& file);

// How far the fax service has come with one job that NorvikUI handed it.
struct FaxJobProgress {
    bool known = false;     // its folder is in the outbox or the done folder
    bool finished = false;  // in the done folder: nothing more is sent for it
    std::size_t queued = 0; // queued, and HylaFAX is not finished with it yet
    std::size_t refused = 0;
    std::size_t sent = 0;
    std::size_t failed = 0;    // HylaFAX gave up on it
    std::size_t unknown = 0;   // HylaFAX lists it no more
    std::size_t expired = 0;   // still waiting at its kill time
    std::size_t uncertain = 0; // may have been sent; the service cannot tell
};

// The job `jobName` (its folder's name) below NorvikUI's base folder.
FaxJobProgress ReadFaxJobProgress(const std::string& baseFolder, const std::string& jobName);

// For people, e.g. "queued", "sent", "1 sent, 1 failed, 2 waiting": of a job
// with `destinations` fax numbers; "" when the job is not known.
std::string DescribeFaxJobProgress(const FaxJobProgress& progress, std::size_t destinations);

} // namespace orvane
