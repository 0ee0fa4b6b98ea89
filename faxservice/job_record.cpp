/*
 * Turns each step of sending a job into one tab-separated line in the job's folder and mirrors it
 * in memory. The constructor loads the lines already there through ReadSubmissions; after that the
 * queries answer from memory and do not read the file again. Calling goes before sendfax runs and
 * the settling methods record the outcome, so a call whose places are not settled stands out in
 * UnansweredCalls after a restart. A failed write returns nothing to the caller: it only shows in
 * Durable, which has to be asked between steps.
 */
#include "faxservice/job_record.h"

#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr mode_t kPrivateFileMode = 0600;
// Stands in the place field of lines about the whole job or a call. PlaceOf reads it as 0, so such
// a line can never settle a destination.
constexpr const char* kNoPlace = "-";
constexpr const char* kFollowedBy = "HylaFAX's queues";

std::string Reason() {
    return std::strerror(errno);
}

} // namespace

// Each character is replaced by one blank, so the length stays the same: "busy\r\n" becomes "busy"
// and two blanks.
std::string OneField(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// O_APPEND adds to the end whatever the file already holds, and O_NOFOLLOW makes the open fail
// when the file itself is a symbolic link. The && chain stops at the first step that fails.
bool AppendDurably(const std::string& file, const std::string& line) {
    FileDescriptor out(
        open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    return out.valid() && WriteAll(out.get(), line) && fsync(out.get()) == 0 && out.Close();
}

// file_ is declared before submissions_ in the class and so is initialized first;
// ReadSubmissions(file_) depends on that order.
JobRecord::JobRecord(std::string folder, std::vector<Destination> destinations)
    : file_(std::move(folder) + "/" + kSubmissionsFileName), destinations_(std::move(destinations)),
      submissions_(ReadSubmissions(file_)) {}

// Goes by place, not by fax number: a number listed twice is two destinations. Every settled state
// counts, an uncertain one too, which keeps it out of Unsettled.
bool JobRecord::IsSettled(const Destination& destination) const {
    return submissions_.settled.count(destination.number) != 0;
}

std::vector<Destination> JobRecord::Unsettled() const {
    std::vector<Destination> open;
    for (const Destination& destination : destinations_) {
        if (!IsSettled(destination)) {
            open.push_back(destination);
        }
    }
    return open;
}

void JobRecord::Queued(const Destination& destination, const QueuedFax& fax, const std::string& server,
                       const std::string& tag) {
    Settle(destination, kQueued,
           fax.jobId + "\t" + fax.groupId + "\t" + OneField(server) + "\t" + OneField(tag));
    // Settle has just replaced the whole entry with empty ids, so these fields must be filled
    // after it. They are the ones ReadQueuedPlace takes from the line after a restart.
    Settlement& settlement = submissions_.settled[destination.number];
    settlement.jobId = fax.jobId;
    settlement.groupId = fax.groupId;
    settlement.server = server;
    settlement.tag = tag;
}

void JobRecord::Refused(const Destination& destination, const std::string& reason) {
    SettleTold(destination, kRefused, RoundNotices::Kind::Refused, reason);
}

void JobRecord::Expired(const Destination& destination, const std::string& reason) {
    SettleTold(destination, kExpired, RoundNotices::Kind::Expired, reason);
}

void JobRecord::Uncertain(const Destination& destination, const std::string& reason) {
    SettleTold(destination, kUncertain, RoundNotices::Kind::Uncertain, reason);
}

// Endings are not looked at: a fax that HylaFAX has finished with still counts here, unlike in
// AnyOpen.
bool JobRecord::AnyQueued() const {
    return std::any_of(submissions_.settled.begin(), submissions_.settled.end(),
                       [](const auto& entry) { return entry.second.state == kQueued; });
}

void JobRecord::Follow() {
    if (!submissions_.followed) {
        Append(std::string(kNoPlace) + "\t" + kFollowed + "\t" + kFollowedBy + "\n");
        submissions_.followed = true;
    }
}

void JobRecord::Calling(const std::string& tag, const std::vector<Destination>& call,
                        const std::string& server) {
    // Destinations 2 and 5 give the places "2,5" and a line that starts with 2. The call must not
    // be empty, because front() is read below.
    std::string places;
    Call& begun = submissions_.calls[tag];
    for (const Destination& destination : call) {
        places += (places.empty() ? "" : ",") + std::to_string(destination.number);
        begun.places.push_back(destination.number);
    }
    begun.server = server;
    Append(std::to_string(call.front().number) + "\t" + kCalling + "\t" + tag + "\t" + places + "\t" +
           OneField(server) + "\n");
}

// The call stays in UnansweredCalls with its cut flag set; only Unqueued takes it out while its
// places are open.
void JobRecord::Cut(const std::string& tag) {
    Append(std::string(kNoPlace) + "\t" + kCut + "\t" + tag + "\n");
    submissions_.calls[tag].cut = true;
}

void JobRecord::Unqueued(const std::string& tag) {
    Append(std::string(kNoPlace) + "\t" + kUnqueued + "\t" + tag + "\n");
    submissions_.calls[tag].unqueued = true;
}

void JobRecord::Told(const std::string& what) {
    Append(std::string(kNoPlace) + "\t" + kTold + "\t" + what + "\n");
    submissions_.told.insert(what);
}

std::vector<UnansweredCall> JobRecord::UnansweredCalls() const {
    std::vector<UnansweredCall> unanswered;
    for (const auto& [tag, call] : submissions_.calls) {
        if (call.unqueued) {
            continue;
        }
        UnansweredCall open{tag, call, {}};
        for (const std::size_t place : call.places) {
            // The record may name a place beyond this job's list, which must not be used as an
            // index. Places count from 1, so place 2 is destinations_[1].
            if (place <= destinations_.size() && !submissions_.settled.count(place)) {
                open.open.push_back(destinations_[place - 1]);
            }
        }
        if (!open.open.empty()) {
            unanswered.push_back(std::move(open));
        }
    }
    return unanswered;
}

// Gives one id for each queued place, in the order of places, with repeats kept. Older records
// have no tag, so only an empty tag matches them.
std::vector<std::string> JobRecord::JobIdsOf(const std::string& tag) const {
    std::vector<std::string> ids;
    for (const auto& [place, settlement] : submissions_.settled) {
        if (settlement.state == kQueued && settlement.tag == tag) {
            ids.push_back(settlement.jobId);
        }
    }
    return ids;
}

std::string JobRecord::Summary() const {
    std::string text;
    std::size_t queued = 0;
    for (const auto& [place, settlement] : submissions_.settled) {
        text += std::to_string(place) + ". " + settlement.faxNumber + ": ";
        if (settlement.state == kQueued) {
            ++queued;
            text += "queued as HylaFAX job " + settlement.jobId + " (group " +
                    (settlement.groupId.empty() ? kUnknownHylafaxId : settlement.groupId) + ")\n";
        } else if (settlement.state == kUncertain) {
            text += "may have been sent: " + settlement.detail + "\n";
        } else {
            text += settlement.state + ": " + settlement.detail + "\n";
        }
    }
    if (submissions_.settled.empty()) {
        return "No fax number to send to.\n";
    }
    // The second number counts settled places, not the job's whole list: of five destinations with
    // two queued, one refused and two open, this says "2 of 3".
    return std::to_string(queued) + " of " + std::to_string(submissions_.settled.size()) +
           " fax numbers queued\n" + text;
}

void JobRecord::Settle(const Destination& destination, const char* state, const std::string& detail) {
    const std::string faxNumber = OneField(destination.faxNumber);
    Append(std::to_string(destination.number) + "\t" + state + "\t" + faxNumber + "\t" + detail + "\n");
    // Replaces any earlier settlement of the place, as a later line does when the record is read
    // again.
    submissions_.settled[destination.number] = {state, faxNumber, detail};
}

void JobRecord::SettleTold(const Destination& destination, const char* state, RoundNotices::Kind kind,
                           const std::string& reason) {
    Settle(destination, state, OneField(reason));
    // Keeps the number and the reason as given; only the record's copies go through OneField.
    settledNow_.push_back({kind, destination.faxNumber, reason});
}

void JobRecord::Append(const std::string& line) {
    // After the first failure nothing more is written, so failure_ keeps the first cause and is
    // printed once. The callers still update their memory, which may then hold more than the file.
    if (Durable() && !AppendDurably(file_, line)) {
        failure_ = file_ + " cannot be written: " + Reason();
        std::fprintf(stderr, "norvik-faxd: %s\n", failure_.c_str());
    }
}

} // namespace orvane
