/*
 * Generates a shell script that stands in for a front-end, and reads back the files its runs leave
 * in a folder. Each run writes a ".run" record, and a run that stays briefly adds a ".span" file
 * with its start and end. WaitForFrontEndRuns polls the folder for records, while FrontEndSpans
 * reads the spans present at that moment, which MostRunningAtOnce turns into a peak count. Script
 * and reader share the two extensions and the byte layout, so they must change together.
 */
#include "front_end_recorder.h"

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace orvane::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordExtension = ".run";
constexpr const char* kSpanExtension = ".span";
constexpr std::chrono::milliseconds kLookAgain{50};
constexpr int kMillisecondsPerSecond = 1000;

// The lines a recorder runs after its record. One that stays is a bash
// script, not sh: the ready descriptor's number may have more than one
// digit, which only bash can close by it.
std::string AfterRecordLines(AfterRecord after) {
    // The exec replaces the shell with sleep under the same process id, so ending the process
    // named by the record leaves no sleeping child behind.
    const std::string stay = "exec sleep " + std::to_string(kRecorderStay.count()) + "\n";
    switch (after) {
    case AfterRecord::End:
        return "";
    case AfterRecord::SayReadyAndStay:
        return "if [ -n \"$ORVANE_READY_FD\" ]; then exec {ORVANE_READY_FD}>&-; fi\n" + stay;
    case AfterRecord::StaySilent:
        return stay;
    case AfterRecord::SayReadyStayBrieflyAndEnd: {
        // Adding 1000 and cutting off the first digit keeps leading zeros: 200 ms gives "0" and
        // "1200", hence "0.200", and 50 ms would give "0.050".
        const auto stayMs = kRecorderBriefStay.count();
        const std::string seconds =
            std::to_string(stayMs / kMillisecondsPerSecond) + "." +
            std::to_string(stayMs % kMillisecondsPerSecond + kMillisecondsPerSecond).substr(1);
        // EPOCHREALTIME is a bash variable holding seconds with six decimals. Removing every
        // character that is not a digit gives whole microseconds, whatever the decimal sign:
        // 12.345678 becomes 12345678.
        return "if [ -n \"$ORVANE_READY_FD\" ]; then exec {ORVANE_READY_FD}>&-; fi\n"
               "sleep " +
               seconds +
               "\n"
               "ended=$EPOCHREALTIME\n"
               "printf '%s %s' \"${begun//[!0-9]/}\" \"${ended//[!0-9]/}\" > \"$record.span.partial\"\n"
               "mv \"$record.span.partial\" \"$record" +
               kSpanExtension + "\"\n";
    }
    }
    return "";
}

// The record: the arguments, each ended by a NUL, then "present" or
// "absent" for the document. Written under another name and renamed, so
// that a record seen is a record complete.
std::string RecorderScript(const std::string& recordFolder, AfterRecord after) {
    // Single quotes keep the shell from expanding anything in the path. A quote inside it closes
    // the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quotedFolder = "'";
    for (const char c : recordFolder) {
        quotedFolder += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quotedFolder += "'";
    // Its start is taken before anything else it does.
    const std::string begun = after == AfterRecord::SayReadyStayBrieflyAndEnd ? "begun=$EPOCHREALTIME\n" : "";
    // The shell's process id names the record, so recorders running at the same time write
    // separate files.
    return std::string(after == AfterRecord::End ? "#!/bin/sh\n" : "#!/bin/bash\n") + begun +
           "record=" + quotedFolder +
           "/$$\n"
           "{ for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done\n"
           "  if [ -f \"$4\" ]; then printf present; else printf absent; fi; } > \"$record.partial\"\n"
           "mv \"$record.partial\" \"$record" +
           kRecordExtension + "\"\n" + AfterRecordLines(after);
}

// Splits at each NUL and takes what follows the last one as the document's state. The bytes "a",
// NUL, NUL, "present" give the arguments "a" and "" and documentExisted true, so empty arguments
// are kept.
FrontEndRun ReadRecord(const std::string& bytes) {
    FrontEndRun run;
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        run.arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    run.documentExisted = bytes.substr(start) == "present";
    return run;
}

std::vector<FrontEndRun> ReadRecords(const std::string& recordFolder) {
    std::vector<FrontEndRun> runs;
    std::error_code ignored;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(recordFolder, ignored)) {
        // A file still being written ends in ".partial" and is passed over here.
        if (entry.path().extension() == kRecordExtension) {
            runs.push_back(ReadRecord(ReadFileBytes(entry.path())));
        }
    }
    return runs;
}

} // namespace

void WriteFrontEndRecorder(const std::string& programPath, const std::string& recordFolder,
                           AfterRecord after) {
    fs::create_directories(recordFolder);
    WriteFileBytes(programPath, RecorderScript(recordFolder, after));
    chmod(programPath.c_str(), 0755);
}

std::vector<FrontEndRun> WaitForFrontEndRuns(const std::string& recordFolder, std::size_t count,
                                             std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::vector<FrontEndRun> runs = ReadRecords(recordFolder);
        // The folder is read before the clock is checked, so a patience of zero still gives one
        // look.
        if (runs.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return runs;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
}

std::vector<FrontEndSpan> FrontEndSpans(const std::string& recordFolder) {
    std::vector<FrontEndSpan> spans;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(recordFolder, ignored)) {
        if (entry.path().extension() == kSpanExtension) {
            std::istringstream text(ReadFileBytes(entry.path()));
            FrontEndSpan span;
            // A file without two numbers is left out rather than counted as a span from 0.
            if (text >> span.begun >> span.ended) {
                spans.push_back(span);
            }
        }
    }
    return spans;
}

std::size_t MostRunningAtOnce(const std::vector<FrontEndSpan>& spans) {
    // +1 at each start, -1 at each end; of one time, the ends first.
    std::vector<std::pair<long long, int>> changes;
    for (const FrontEndSpan& span : spans) {
        changes.emplace_back(span.begun, 1);
        changes.emplace_back(span.ended, -1);
    }
    // Pairs sort by time and then by change, which puts -1 before +1. Spans 1 to 5 and 5 to 9 give
    // 1, 0, 1, 0, so the most is 1; adding 4 to 6 makes it 2.
    std::sort(changes.begin(), changes.end());
    long long running = 0;
    long long most = 0;
    for (const auto& change : changes) {
        running += change.second;
        most = std::max(most, running);
    }
    return static_cast<std::size_t>(most);
}

} // namespace orvane::test
