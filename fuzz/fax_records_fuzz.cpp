// The fax service's own record of a job (submissions.tsv), which it reads
// back after a crash and NorvikUI's window reads to tell a job's progress,
// and faxstat's listing of the faxes the service follows. The first byte
// picks the check; the rest is the record or the listing.
#include "faxservice/job_submissions.h"
#include "faxservice/sendfax_reply.h"
#include "fuzz/fuzz_support.h"
#include "legacy/fax_job_folder.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::FuzzInput;

enum Scan : unsigned { Record, FollowListing, ScanCount };

constexpr const char* kJobName = "job-fuzz";

bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A place is read from a first field of digits alone (leading zeros
// allowed): some line of the record begins with such a field naming the
// place, then the state.
bool LineBeginsWith(const std::string& record, std::size_t place, const std::string& state) {
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        const std::string first = line.substr(0, tab);
        if (tab == std::string::npos || first.empty() || !AllDigits(first) ||
            line.compare(tab + 1, state.size() + 1, state + "\t") != 0) {
            continue;
        }
        const std::size_t digits = first.find_first_not_of('0');
        if (digits != std::string::npos && first.substr(digits) == std::to_string(place)) {
            return true;
        }
    }
    return false;
}

// The outbox of a base folder of the target's own, with one job folder that
// holds the record under test.
const std::string& BaseFolder() {
    static const std::string base = [] {
        const std::string folder = orvane::fuzz::MakeScratchFolder("fax-records") + "/";
        std::filesystem::create_directories(folder + orvane::kOutboxFolderName + "/" + kJobName);
        return folder;
    }();
    return base;
}

void CheckRecord(const std::string& record) {
    const std::string file =
        BaseFolder() + orvane::kOutboxFolderName + "/" + kJobName + "/" + orvane::kSubmissionsFileName;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << record;
    const orvane::Submissions read = orvane::ReadSubmissions(file);
    for (const auto& [place, settlement] : read.settled) {
        Check(place > 0, "places count from 1");
        Check(LineBeginsWith(record, place, settlement.state), "a settled place is on a line of its own");
    }
    for (const auto& [place, ending] : read.endings) {
        Check(LineBeginsWith(record, place, orvane::kEnded), "an ending is on its place's line");
    }
    for (const auto& [tag, call] : read.calls) {
        Check(!Contains(tag, "\t") && !Contains(tag, "\n"), "a call's tag is one field");
        Check(std::all_of(call.places.begin(), call.places.end(), [](std::size_t p) { return p > 0; }),
              "a call's places count from 1");
    }
    Check(read.AnyOpen() == std::any_of(read.settled.begin(), read.settled.end(),
                                        [&](const auto& entry) { return read.IsOpen(entry.first); }),
          "a job is open while one of its faxes is");

    const orvane::FaxJobProgress progress = orvane::ReadFaxJobProgress(BaseFolder(), kJobName);
    Check(progress.known && !progress.finished, "a job in the outbox is known and not finished");
    const std::size_t counted = progress.queued + progress.refused + progress.sent + progress.failed +
                                progress.unknown + progress.expired + progress.uncertain;
    Check(counted == read.settled.size(), "every settled place is counted once");
    const std::string said = orvane::DescribeFaxJobProgress(progress, read.settled.size());
    Check(!said.empty() && !Contains(said, "\n"), "the progress is one line");
}

void CheckFollowListing(const std::string& listing) {
    for (const orvane::ListedFax& fax : orvane::ListedFaxes(listing)) {
        Check(!fax.jobId.empty() && AllDigits(fax.jobId), "a listed job has a numeric id");
        Check(!Contains(fax.tag, "|") && !Contains(fax.pages, "|") && !Contains(fax.dials, "|"),
              "the columns end at their separators");
        Check(!Contains(fax.status, "\n") && !Contains(fax.tag, "\n"), "a job is one line");
        // faxstat pads its columns with blanks, which are no part of them.
        for (const std::string* field : {&fax.tag, &fax.pages, &fax.dials, &fax.status}) {
            Check(Contains(listing, *field), "a column is what its line says");
            Check(field->empty() || (field->front() != ' ' && field->back() != ' '),
                  "a column has no padding");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.Choice(ScanCount)) {
    case Record:
        CheckRecord(input.Rest());
        break;
    default:
        CheckFollowListing(input.Rest());
        break;
    }
    return 0;
}
