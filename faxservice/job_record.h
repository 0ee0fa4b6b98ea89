#pragma once

#include "faxservice/job_submissions.h"
#include "faxservice/round_notices.h"
#include "faxservice/sendfax_reply.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

// The fax service's side of a job's record (job_submissions.h): each step
// is appended and put on the disk before the next is taken.

// One fax number of a job.
struct Destination {
    std::size_t number = 0; // its place in the job's list, from 1
    std::string faxNumber;
};

// What a queued fax whose HylaFAX job sendfax did not name is recorded with.
inline constexpr const char* kUnknownHylafaxId = "?";

// A destination settled since the record was read, for the user.
struct SettledNow {
    RoundNotices::Kind kind;
    std::string faxNumber;
    std::string reason;
};

// One sendfax call begun and not answered, with the destinations it left
// open.
struct UnansweredCall {
    std::string tag;
    Call call;
    std::vector<Destination> open;
};

// Tabs and line breaks would break the record's fields and lines.
std::string OneField(std::string text);

// Appends one line and puts it on the disk before anything else happens, so
// a destination once queued is never queued again. False when it cannot.
bool AppendDurably(const std::string& file, const std::string& line);

// Settles destinations of one job and remembers them.
class JobRecord {
public:
    JobRecord(std::string folder, std::vector<Destination> destinations);

    bool IsSettled(const Destination& destination) const;
    std::vector<Destination> Unsettled() const;

    // Queued as HylaFAX's job `fax` on `server`, by the call of `tag`.
    void Queued(const Destination& destination, const QueuedFax& fax, const std::string& server,
                const std::string& tag);

    void Refused(const Destination& destination, const std::string& reason);

    void Expired(const Destination& destination, const std::string& reason);

    void Uncertain(const Destination& destination, const std::string& reason);

    // The destinations refused, expired or left uncertain since the record
    // was read.
    const std::vector<SettledNow>& SettledNowList() const { return settledNow_; }

    bool AnyQueued() const;

    bool AnyOpen() const { return submissions_.AnyOpen(); }

    // Marks the job's queued faxes as followed in HylaFAX's queues until
    // they end. Jobs recorded before there was such a mark are not followed:
    // their HylaFAX jobs may long be gone.
    void Follow();

    // Written before sendfax runs: should the service end before the answer
    // is recorded, the next start asks HylaFAX what the call queued.
    void Calling(const std::string& tag, const std::vector<Destination>& call, const std::string& server);

    // The service stopped the call's sendfax: what it queued is looked up
    // by its tag before its numbers are sent again.
    void Cut(const std::string& tag);

    // HylaFAX holds nothing more of the call than is on record: its open
    // destinations may be sent again.
    void Unqueued(const std::string& tag);

    bool WasTold(const std::string& what) const { return submissions_.told.count(what) != 0; }

    void Told(const std::string& what);

    std::size_t CallCount() const { return submissions_.calls.size(); }

    // The calls that began and left destinations open without an answer on
    // record: the service ended, or stopped them, while sendfax ran.
    std::vector<UnansweredCall> UnansweredCalls() const;

    // The HylaFAX job ids on record for a call's tag.
    std::vector<std::string> JobIdsOf(const std::string& tag) const;

    // "1. 0301: queued as HylaFAX job 12 (group 12)", one line each.
    std::string Summary() const;

    // False once a line could not be put on the disk: what the record
    // misses could be sent again after a restart, so nothing more may be.
    bool Durable() const { return failure_.empty(); }
    // Why the record cannot be written.
    const std::string& Failure() const { return failure_; }

private:
    void Settle(const Destination& destination, const char* state, const std::string& detail);

    void SettleTold(const Destination& destination, const char* state, RoundNotices::Kind kind,
                    const std::string& reason);

    void Append(const std::string& line);

    std::string file_;
    std::string failure_;
    std::vector<Destination> destinations_;
    Submissions submissions_;
    std::vector<SettledNow> settledNow_;
};

} // namespace orvane
