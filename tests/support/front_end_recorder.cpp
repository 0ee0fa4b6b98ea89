#include "front_end_recorder.h"

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace orvane::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordExtension = ".run";
constexpr std::chrono::milliseconds kLookAgain{50};

// The lines a recorder runs after its record. One that stays is a bash
// script, not sh: the ready descriptor's number may have more than one
// digit, which only bash can close by it.
std::string AfterRecordLines(AfterRecord after) {
    const std::string stay = "exec sleep " + std::to_string(kRecorderStay.count()) + "\n";
    switch (after) {
    case AfterRecord::End:
        return "";
    case AfterRecord::SayReadyAndStay:
        return "if [ -n \"$ORVANE_READY_FD\" ]; then exec {ORVANE_READY_FD}>&-; fi\n" + stay;
    case AfterRecord::StaySilent:
        return stay;
    }
    return "";
}

// The record: the arguments, each ended by a NUL, then "present" or
// "absent" for the document. Written under another name and renamed, so
// that a record seen is a record complete.
std::string RecorderScript(const std::string& recordFolder, AfterRecord after) {
    std::string quotedFolder = "'";
    for (const char c : recordFolder) {
        quotedFolder += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quotedFolder += "'";
    return std::string(after == AfterRecord::End ? "#!/bin/sh\n" : "#!/bin/bash\n") +
           "record=" + quotedFolder +
           "/$$\n"
           "{ for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done\n"
           "  if [ -f \"$4\" ]; then printf present; else printf absent; fi; } > \"$record.partial\"\n"
           "mv \"$record.partial\" \"$record" +
           kRecordExtension + "\"\n" + AfterRecordLines(after);
}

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
    for (const auto& entry : fs::directory_iterator(recordFolder, ignored)) {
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
        if (runs.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return runs;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
}

} // namespace orvane::test
