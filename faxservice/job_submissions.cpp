#include "faxservice/job_submissions.h"

#include "legacy/fax_job_folder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orvane {

namespace {

constexpr const char* kWaiting = "waiting";
constexpr const char* kWaitingForService = "waiting for the fax service";
constexpr const char* kUnknownEnd = "gone from HylaFAX";

std::vector<std::size_t> PlacesOf(const std::string& list) {
    std::vector<std::size_t> places;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        if (const std::size_t place = std::strtoul(item.c_str(), nullptr, 10); place > 0) {
            places.push_back(place);
        }
    }
    return places;
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "2 queued" of several destinations; the bare state of one.
std::string Counted(std::size_t count, const char* state, std::size_t destinations) {
    return destinations == 1 ? std::string(state) : std::to_string(count) + " " + state;
}

} // namespace

Submissions ReadSubmissions(const std::string& file) {
    Submissions submissions;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string number, state, third, rest;
        if (std::getline(fields, number, '\t') && std::getline(fields, state, '\t') &&
            std::getline(fields, third, '\t')) {
            std::getline(fields, rest);
            const std::size_t place = std::strtoul(number.c_str(), nullptr, 10);
            if (place > 0 && (state == kQueued || state == kRefused)) {
                submissions.settled[place] = {state, third, rest};
            } else if (place > 0 && state == kEnded) {
                submissions.endings[place] = {third, rest};
            } else if (state == kFollowed) {
                submissions.followed = true;
            } else if (state == kCalling) {
                submissions.calls[third] = PlacesOf(rest);
            }
        }
    }
    return submissions;
}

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
    const Submissions submissions = ReadSubmissions(folder + "/" + kSubmissionsFileName);
    for (const auto& [place, settlement] : submissions.settled) {
        if (settlement.state != kQueued) {
            ++progress.refused;
            continue;
        }
        const auto ending = submissions.endings.find(place);
        if (ending == submissions.endings.end()) {
            ++progress.queued;
        } else {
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
    const std::size_t settled =
        progress.queued + progress.refused + progress.sent + progress.failed + progress.unknown;
    if (settled == 0 && !progress.finished) {
        return kWaitingForService;
    }
    std::string text;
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
    if (!progress.finished && destinations > settled) {
        add(destinations - settled, kWaiting);
    }
    return text;
}

} // namespace orvane
