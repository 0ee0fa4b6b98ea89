#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace orvane {

// The record the fax service keeps in each job folder, submissions.tsv: one
// line per destination as it is settled, "<n>\tqueued\t<number>\t<job>\t<group>"
// or "<n>\trefused\t<number>\t<reason>" (n counts from 1), and before each
// sendfax call "<n>\tcalling\t<tag>\t<n>,<n>..." with the job tag it gives
// HylaFAX and its destinations. Once HylaFAX is finished with a queued
// destination's job: "<n>\tended\t<sent|failed|unknown>\t<what HylaFAX said>".

inline constexpr const char* kSubmissionsFileName = "submissions.tsv";
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kRefused = "refused";
inline constexpr const char* kCalling = "calling";
inline constexpr const char* kEnded = "ended";
// "-\tfollowed\t<by what>": the queued faxes are followed until they end.
inline constexpr const char* kFollowed = "followed";
// How a queued destination's HylaFAX job ended.
inline constexpr const char* kSent = "sent";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kUnknown = "unknown"; // HylaFAX lists the job no more

// One settled destination.
struct Settlement {
    std::string state; // kQueued or kRefused
    std::string faxNumber;
    std::string detail; // "<job>\t<group>" or the reason
};

// How HylaFAX finished with one queued destination.
struct Ending {
    std::string state; // kSent, kFailed or kUnknown
    std::string detail;
};

// The settled destinations by their place, how the queued ones ended, and
// every sendfax call by its tag with the places it was given.
struct Submissions {
    std::map<std::size_t, Settlement> settled;
    std::map<std::size_t, Ending> endings;
    bool followed = false;
    std::map<std::string, std::vector<std::size_t>> calls;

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
    std::size_t failed = 0;  // HylaFAX gave up on it
    std::size_t unknown = 0; // HylaFAX lists it no more
};

// The job `jobName` (its folder's name) below NorvikUI's base folder.
FaxJobProgress ReadFaxJobProgress(const std::string& baseFolder, const std::string& jobName);

// For people, e.g. "queued", "sent", "1 sent, 1 failed, 2 waiting": of a job
// with `destinations` fax numbers; "" when the job is not known.
std::string DescribeFaxJobProgress(const FaxJobProgress& progress, std::size_t destinations);

} // namespace orvane
