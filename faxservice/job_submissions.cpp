/*
 * Reads a job's record back into maps and turns it into counts and a short text for the user.
 * ReadSubmissions replays the lines from top to bottom, so the last settlement or ending of a
 * place is the one that holds. ReadFaxJobProgress finds the job's folder, reads its record and
 * sorts each settled place into one counter, and DescribeFaxJobProgress words these counters.
 * Nothing here writes to the record or keeps state between calls, so each look reads the file
 * afresh.
 */
#include "faxservice/job_submissions.h"

#include "legacy/fax_job_folder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orvane {

namespace {

// Wording for people, used by DescribeFaxJobProgress alone. It is not compared with the record's
// state words, so it can change without touching how records are read.
constexpr const char* kWaiting = "waiting";
constexpr const char* kWaitingForService = "waiting for the fax service";
constexpr const char* kUnknownEnd = "gone from HylaFAX";
constexpr const char* kUncertainEnd = "may have been sent";

// No job has this many destinations: a longer number is no place.
constexpr std::size_t kMostPlaceDigits = 6;

// A destination's place as the service writes it: digits only, from 1. A
// field with anything else (a line cut off and run into the next, a sign)
// names no place, rather than the place its first digits would make.
std::size_t PlaceOf(const std::string& field) {
    // "12" gives 12, while "-", "-3", "1x" and the seven digits of "1234567" give 0. The length
    // limit also keeps std::stoul from throwing on a number too large for it.
    if (field.empty() || field.size() > kMostPlaceDigits ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::stoul(field);
}

// Items that name no place are dropped and the rest keep their order: "2,,x,5" gives 2 and 5. No 0
// gets into the list, so a reader may subtract 1 to get an index.
std::vector<std::size_t> PlacesOf(const std::string& list) {
    std::vector<std::size_t> places;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        if (const std::size_t place = PlaceOf(item); place > 0) {
            places.push_back(place);
        }
    }
    return places;
}

// lstat does not follow links, so a symbolic link to a folder is not taken for a job's folder.
bool IsFolder(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "2 queued" of several destinations; the bare state of one.
std::string Counted(std::size_t count, const char* state, std::size_t destinations) {
    return destinations == 1 ? std::string(state) : std::to_string(count) + " " + state;
}

// The fields of a line after its first two, split at tabs.
std::vector<std::string> FieldsAfter(std::istringstream& fields) {
    // An empty field between tabs is kept, but one after the last tab is lost: "0301\t" gives one
    // field. Readers must therefore check the size before they use an index.
    std::vector<std::string> rest;
    for (std::string field; std::getline(fields, field, '\t');) {
        rest.push_back(field);
    }
    return rest;
}

// A queued line's "<job>\t<group>[\t<server>\t<tag>]".
void ReadQueuedPlace(const std::vector<std::string>& rest, Settlement& settlement) {
    enum Field { kNumber, kJob, kGroup, kServer, kTag };
    // A field the line does not have reads as empty: "0301", "12", "12" gives job 12 and group 12
    // with no server and no tag.
    const auto field = [&](Field which) { return rest.size() > which ? rest[which] : std::string(); };
    settlement.jobId = field(kJob);
    settlement.groupId = field(kGroup);
    settlement.server = field(kServer);
    settlement.tag = field(kTag);
}

} // namespace

Submissions ReadSubmissions(const std::string& file) {
    Submissions submissions;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string number, state;
        if (!std::getline(fields, number, '\t') || !std::getline(fields, state, '\t')) {
            continue;
        }
        const std::vector<std::string> rest = FieldsAfter(fields);
        // From here on rest[0] exists. A mark such as followed also needs its third field, or it
        // is passed over.
        if (rest.empty()) {
            continue;
        }
        // For a refused line this is the reason; for a queued one it is the job, group, server and
        // tag, the same text JobRecord::Settle keeps as the detail.
        std::string joined; // every field after the third, as written
        for (std::size_t at = 1; at < rest.size(); ++at) {
            joined += (at == 1 ? "" : "\t") + rest[at];
        }
        const std::size_t place = PlaceOf(number);
        if (place > 0 &&
            (state == kQueued || state == kRefused || state == kExpired || state == kUncertain)) {
            Settlement settlement{state, rest[0], joined};
            if (state == kQueued) {
                ReadQueuedPlace(rest, settlement);
            }
            // Assigned, not inserted, so that a later line for the same place wins over an earlier
            // one, such as queued after uncertain.
            submissions.settled[place] = std::move(settlement);
        } else if (place > 0 && state == kEnded) {
            submissions.endings[place] = {rest[0], joined};
        } else if (state == kFollowed) {
            submissions.followed = true;
        } else if (state == kCalling) {
            // Only the places and the server are set, so flags already read for this tag stay. The
            // line's own place field is not used, as the list names every destination.
            Call& call = submissions.calls[rest[0]];
            call.places = PlacesOf(rest.size() > 1 ? rest[1] : "");
            call.server = rest.size() > 2 ? rest[2] : "";
        } else if (state == kCut) {
            submissions.calls[rest[0]].cut = true;
        } else if (state == kUnqueued) {
            submissions.calls[rest[0]].unqueued = true;
        } else if (state == kTold) {
            submissions.told.insert(rest[0]);
        }
    }
    return submissions;
}

// A place that is not settled, or was refused, expired or left uncertain, is not open: only a
// queued one can still end.
bool Submissions::IsOpen(std::size_t place) const {
    const auto settlement = settled.find(place);
    return settlement != settled.end() && settlement->second.state == kQueued && !endings.count(place);
}

bool Submissions::AnyOpen() const {
    return std::any_of(settled.begin(), settled.end(),
                       [&](const auto& entry) { return IsOpen(entry.first); });
}

FaxJobProgress ReadFaxJobProgress(const std::string& baseFolder, const std::string& jobName) {
    FaxJobProgress progress;
    // A name with a folder in it is no job of the outbox's.
    if (jobName.empty() || jobName.find('/') != std::string::npos) {
        return progress;
    }
    // The folder names are joined on directly, so baseFolder must end with a slash.
    const std::string done = baseFolder + kDoneFolderName + "/" + jobName;
    const std::string waiting = baseFolder + kOutboxFolderName + "/" + jobName;
    // The done folder first: a job moves there from the outbox.
    std::string folder;
    if (IsFolder(done)) {
        folder = done;
        progress.finished = true;
    } else if (IsFolder(waiting)) {
        folder = waiting;
    } else {
        return progress;
    }
    progress.known = true;
    // A folder without a record gives no settlements, so all counters stay 0 and the job is known
    // but not begun.
    const Submissions submissions = ReadSubmissions(folder + "/" + kSubmissionsFileName);
    for (const auto& [place, settlement] : submissions.settled) {
        if (settlement.state != kQueued) {
            // The conditional picks the counter itself, which is then raised. Refused can be the
            // last choice because ReadSubmissions stores no settlement outside the four states.
            ++(settlement.state == kExpired     ? progress.expired
               : settlement.state == kUncertain ? progress.uncertain
                                                : progress.refused);
            continue;
        }
        const auto ending = submissions.endings.find(place);
        if (ending == submissions.endings.end()) {
            ++progress.queued;
        } else {
            // The state of an ended line is not checked on reading, so any word other than sent or
            // failed counts as unknown.
            ++(ending->second.state == kSent     ? progress.sent
               : ending->second.state == kFailed ? progress.failed
                                                 : progress.unknown);
        }
    }
    return progress;
}

std::string DescribeFaxJobProgress(const FaxJobProgress& progress, std::size_t destinations) {
    if (!progress.known) {
        return "";
    }
    const std::size_t settled = progress.queued + progress.refused + progress.sent + progress.failed +
                                progress.unknown + progress.expired + progress.uncertain;
    // A finished job with nothing settled does not stop here; it passes through with no parts and
    // gives an empty text.
    if (settled == 0 && !progress.finished) {
        return kWaitingForService;
    }
    std::string text;
    // States with a count of 0 are left out, and the order of the calls below is the order of the
    // text. Five destinations with 2 queued and 1 refused give "2 queued, 1 refused, 2 waiting".
    const auto add = [&](std::size_t count, const char* state) {
        if (count > 0) {
            text += (text.empty() ? "" : ", ") + Counted(count, state, destinations);
        }
    };
    add(progress.sent, kSent);
    add(progress.failed, kFailed);
    add(progress.unknown, kUnknownEnd);
    add(progress.queued, kQueued);
    add(progress.refused, kRefused);
    add(progress.expired, kExpired);
    add(progress.uncertain, kUncertainEnd);
    // The comparison keeps the unsigned subtraction from wrapping round when the record settles
    // more places than the caller counts. In a finished job nothing is waiting any more, so the
    // rest goes unmentioned.
    if (!progress.finished && destinations > settled) {
        add(destinations - settled, kWaiting);
    }
    return text;
}

} // namespace orvane
