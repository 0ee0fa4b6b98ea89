#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace orvane {

// What the CUPS server of this process (CUPS_SERVER, else the system's)
// says of one of its jobs, asked with Get-Job-Attributes as the user this
// process runs as.
struct CupsJobAnswer {
    enum class Kind {
        NoAnswer, // CUPS did not answer in time, or refused to say
        NotKnown, // CUPS keeps no job of that id (its history was purged)
        Known,
    };
    Kind kind = Kind::NoAnswer;
    int state = 0;     // its "job-state" (ipp_jstate_t), when known
    std::string uuid;  // its "job-uuid", when known and told
    std::string error; // why there was no answer
};

// Long enough for a local CUPS that is busy, short enough that nobody waits
// on one that hangs: the whole question takes at most about twice this.
inline constexpr std::chrono::milliseconds kCupsJobPatience{3000};

// Asks for the job `jobId` (decimal digits), bounded by `patience` for the
// connection and again for the answer; the wait for the answer also ends
// (with no answer) soon after `stop`, when given, is set.
CupsJobAnswer AskCupsJob(const std::string& jobId, std::chrono::milliseconds patience = kCupsJobPatience,
                         const std::atomic<bool>* stop = nullptr);

// What a delivered job's copy is to the session agent, by what CUPS said of
// the job and the job's uuid as its info file recorded it ("" when none
// was).
enum class CupsJobVerdict {
    Finished,   // CUPS completed it: the copy is whole
    Unfinished, // pending, held or processing: CUPS is not through with it
    NotPrinted, // stopped, canceled or aborted: a filter may have cut it
    Unverified, // CUPS cannot vouch for it either way (see WhyUnverified)
};
CupsJobVerdict JudgeCupsJob(const CupsJobAnswer& answer, const std::string& recordedUuid);

// Why an answer leaves a copy unverified, for the log.
std::string WhyUnverified(const CupsJobAnswer& answer, const std::string& recordedUuid);

} // namespace orvane
