#include "cloudclient/print_job.h"
#include "cloudclient/startup.h"
#include "platform/command_line.h"
#include "platform/message_service.h"
#include "platform/process_runner.h"
#include "platform/time_stamp.h"
#include "platform/wait_cursor.h"
#include "tests/support/build_paths.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemGhostscript = "/usr/bin/gs";
constexpr const char* kPdfInfo = "/usr/bin/pdfinfo";
constexpr const char* kPinnedStamp = "01042025-010203";
constexpr const char* kNextSecondStamp = "01042025-010204";
constexpr const char* kPagesLabel = "Pages:";
constexpr const char* kMessageCaption = "Fax";
constexpr const char* kGhostscriptMissingText = "File missing. Please reinstall the software";
constexpr int kOwnerOnlyFile = 0600;
constexpr int kOwnerOnlyFolder = 0700;
constexpr int kThreePages = 3;
constexpr int kOnePage = 1;

const std::string kThreePageJob = std::string(orvane::test::kTestDataDir) + "/intake/three_pages.ps";
const std::string kOnePageJob = std::string(orvane::test::kTestDataDir) + "/intake/one_page.ps";
const std::string kUnreadableJob = std::string(orvane::test::kTestDataDir) + "/intake/unreadable_job.prn";
const std::string kPagesThenErrorJob =
    std::string(orvane::test::kTestDataDir) + "/intake/pages_then_error.ps";
const std::string kPrepareDocumentTool = std::string(orvane::test::kTestToolsDir) + "/prepare_document_tool";

std::string JobFile(const std::string& stamp, const std::string& extension) {
    return "Fax_" + stamp + extension;
}

std::string CountedJobFile(const std::string& stamp, int counter, const std::string& extension) {
    return "Fax_" + stamp + "_" + std::to_string(counter) + extension;
}

TimeStampSource PinnedStamp(const std::string& stamp) {
    return [stamp] { return stamp; };
}

// Gives the stamps in order and then keeps the last: a clock that moves on a
// second while the job is prepared.
TimeStampSource StampSequence(std::vector<std::string> stamps) {
    auto next = std::make_shared<std::size_t>(0);
    return [stamps = std::move(stamps), next] {
        const std::size_t index = std::min(*next, stamps.size() - 1);
        ++*next;
        return stamps[index];
    };
}

enum class GhostscriptState { Linked, Missing, NotExecutable };

// An installation folder of the test's own below a temporary folder, with
// Ghostscript linked in as the build does it, left out, or present without
// execute permission. Captured jobs go to a spool folder beside it.
class Installation {
public:
    Installation(const std::string& folderName, GhostscriptState state) : folder_(temp_ / folderName + "/") {
        const fs::path ghostscript = fs::path(folder_) / kGhostscriptPath;
        fs::create_directories(ghostscript.parent_path());
        if (state == GhostscriptState::Linked) {
            fs::create_symlink(kSystemGhostscript, ghostscript);
        } else if (state == GhostscriptState::NotExecutable) {
            fs::copy_file(kSystemGhostscript, ghostscript);
            fs::permissions(ghostscript, fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read | fs::perms::others_read);
        }
    }

    // With the trailing '/', as the programs hand it on.
    const std::string& folder() const { return folder_; }
    std::string workingFolder() const { return folder_ + kWorkingFolderName; }

    // Where a captured job named `jobName` lies in the spool folder `spoolName`.
    std::string JobPath(const std::string& spoolName, const std::string& jobName) const {
        fs::create_directories(temp_ / spoolName);
        return temp_ / spoolName + "/" + jobName;
    }

    // A captured job with the bytes of `fixture`.
    std::string CaptureJob(const std::string& spoolName, const std::string& jobName,
                           const std::string& fixture) const {
        const std::string path = JobPath(spoolName, jobName);
        WriteFileBytes(path, ReadFileBytes(fixture));
        return path;
    }

private:
    TempDir temp_;
    std::string folder_;
};

// The names in a folder, sorted; empty when the folder is missing.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs a program (no shell) and gives what it wrote to its standard output;
// nullopt when it could not start or did not exit with 0.
std::optional<std::string> CaptureOutput(const std::vector<std::string>& argv) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, readEnd);
    posix_spawn_file_actions_addclose(&actions, writeEnd);
    std::vector<char*> arguments;
    for (const auto& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    pid_t pid = 0;
    const int spawnError =
        posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(writeEnd);
    std::string output;
    if (spawnError == 0) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(readEnd, buffer, sizeof buffer)) != 0) {
            if (got > 0) {
                output.append(buffer, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
    }
    close(readEnd);
    if (spawnError != 0) {
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

// The number on the line of pdfinfo's report that begins with "Pages:";
// -1 when there is no such line.
int PagesFromReport(const std::string& report) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(kPagesLabel, 0) == 0) {
            return std::atoi(line.c_str() + std::char_traits<char>::length(kPagesLabel));
        }
    }
    return -1;
}

// The page count of a PDF as poppler reads it; -1 when it is not a PDF
// poppler can open.
int PdfPageCount(const std::string& path) {
    const std::optional<std::string> report = CaptureOutput({kPdfInfo, path});
    return report ? PagesFromReport(*report) : -1;
}

// Records messages and wait-cursor changes for every test.
class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetWaitCursorHooks([this] { ++cursorsShown; }, [this] { ++cursorsRestored; });
    }
    void TearDown() override { SetWaitCursorHooks(nullptr, nullptr); }

    ScopedMessageRecorder messages;
    int cursorsShown = 0;
    int cursorsRestored = 0;
};

// A captured job whose paths may be awkward: blanks, tabs, double quotes,
// percent signs.
struct ConvertibleJob {
    const char* name;
    const char* installFolderName;
    const char* spoolName;
    const char* jobName;
    const char* before; // white space in front of the path on the command line
    const char* after;  // and behind it
};

void PrintTo(const ConvertibleJob& job, std::ostream* out) {
    *out << job.name;
}

class ConvertibleJobTest : public IntakeTest, public ::testing::WithParamInterface<ConvertibleJob> {};

TEST_P(ConvertibleJobTest, BecomesOwnerOnlyPdfAndCapturedFileIsGone) {
    const ConvertibleJob& job = GetParam();
    const Installation installation(job.installFolderName, GhostscriptState::Linked);
    const std::string captured = installation.CaptureJob(job.spoolName, job.jobName, kThreePageJob);

    std::string documentPath = job.before + captured + job.after;
    PrepareDocument(documentPath, installation.folder(), PinnedStamp(kPinnedStamp));

    const std::string pdf = JobFile(kPinnedStamp, ".pdf");
    EXPECT_EQ(documentPath, installation.workingFolder() + pdf);
    EXPECT_EQ(PdfPageCount(documentPath), kThreePages);
    EXPECT_EQ(FileMode(documentPath), kOwnerOnlyFile);
    EXPECT_EQ(FileMode(installation.workingFolder()), kOwnerOnlyFolder);
    // The copy went after the conversion, the captured file once the PDF was there.
    EXPECT_EQ(FolderEntries(installation.workingFolder()), std::vector<std::string>{pdf});
    EXPECT_FALSE(FileExists(captured));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(cursorsShown, 1);
    EXPECT_EQ(cursorsRestored, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ConvertibleJobTest,
    ::testing::Values(ConvertibleJob{"PlainPaths", "install", "spool", "job.ps", "", ""},
                      ConvertibleJob{"WhiteSpaceAroundPath", "install", "spool", "job.ps", " \t ", "\t \n"},
                      ConvertibleJob{"BlanksAndQuotesInPaths", "Program \"Fax\" Files", "My \"Print\" Jobs",
                                     "job \"1\" of 3.prn", " ", ""},
                      ConvertibleJob{"PercentSignsInPaths", "share 100%d", "spool %s", "job%d.ps", "", " "}),
    [](const ::testing::TestParamInfo<ConvertibleJob>& info) { return std::string(info.param.name); });

// A job that yields no PDF while Ghostscript is there: the captured file, if
// any, stays the document to send and the working folder is left empty.
enum class JobKind { Unreadable, Missing, Folder, Fifo, Device, Empty };

// What this process has read so far (all threads; its children apart), from
// the kernel's count of bytes passed by read calls.
std::uint64_t BytesReadByThisProcess() {
    std::istringstream io(ReadFileBytes("/proc/self/io"));
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "rchar:") {
            return value;
        }
    }
    ADD_FAILURE() << "/proc/self/io has no rchar";
    return 0;
}

// Far more than the intake of a job that is no document reads (its own
// small files), far less than a copy of an endless device would.
constexpr std::uint64_t kMostBytesReadForNothing = 4 * 1024 * 1024;
constexpr rlim_t kLargestWrittenFile = 64 * 1024 * 1024;

struct UnconvertibleJob {
    const char* name;
    JobKind kind;
    const char* before;
    const char* after;
    IntakeResult result;
};

void PrintTo(const UnconvertibleJob& job, std::ostream* out) {
    *out << job.name;
}

class UnconvertibleJobTest : public IntakeTest, public ::testing::WithParamInterface<UnconvertibleJob> {};

TEST_P(UnconvertibleJobTest, KeepsCapturedFileAndLeavesNothingBehind) {
    const UnconvertibleJob& job = GetParam();
    const Installation installation("install", GhostscriptState::Linked);
    std::string captured = installation.JobPath("spool", "job.prn");
    std::optional<FifoWatchdog> watchdog;
    if (job.kind == JobKind::Unreadable) {
        captured = installation.CaptureJob("spool", "job.prn", kUnreadableJob);
    } else if (job.kind == JobKind::Folder) {
        fs::create_directory(captured);
    } else if (job.kind == JobKind::Fifo) {
        ASSERT_EQ(mkfifo(captured.c_str(), 0600), 0);
        watchdog.emplace(captured);
    } else if (job.kind == JobKind::Device) {
        // A device that never ends: reading it at all is the fault. Should
        // the intake ever copy it, the file size limit below ends the copy
        // before it fills the disk, and the bytes read tell.
        fs::create_symlink("/dev/zero", captured);
    } else if (job.kind == JobKind::Empty) {
        WriteFileBytes(captured, "");
    }

    std::string documentPath = job.before + captured + job.after;
    const std::uint64_t readBefore = BytesReadByThisProcess();
    {
        const test::FileSizeLimit limit(kLargestWrittenFile);
        EXPECT_EQ(PrepareDocument(documentPath, installation.folder(), PinnedStamp(kPinnedStamp)),
                  job.result);
    }
    EXPECT_LT(BytesReadByThisProcess() - readBefore, kMostBytesReadForNothing)
        << "the intake read from a job that is no document";
    if (watchdog) {
        EXPECT_FALSE(watchdog->Finish()) << "the intake waited for a writer of the FIFO";
    }

    EXPECT_EQ(documentPath, captured);
    EXPECT_TRUE(FolderEntries(installation.workingFolder()).empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(fs::exists(fs::symlink_status(captured)), job.kind != JobKind::Missing);
    if (job.kind == JobKind::Unreadable) {
        EXPECT_EQ(ReadFileBytes(captured), ReadFileBytes(kUnreadableJob));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, UnconvertibleJobTest,
    ::testing::Values(UnconvertibleJob{"GhostscriptCannotReadIt", JobKind::Unreadable, "", "",
                                       IntakeResult::NotConverted},
                      UnconvertibleJob{"JobFileMissing", JobKind::Missing, "  ", "\t", IntakeResult::NoJob},
                      UnconvertibleJob{"JobIsAFolder", JobKind::Folder, "", "", IntakeResult::NoJob},
                      UnconvertibleJob{"JobIsAFifoNobodyWrites", JobKind::Fifo, "", "", IntakeResult::NoJob},
                      UnconvertibleJob{"JobIsADevice", JobKind::Device, "", "", IntakeResult::NoJob},
                      UnconvertibleJob{"NothingWasPrinted", JobKind::Empty, "", "", IntakeResult::NoJob}),
    [](const ::testing::TestParamInfo<UnconvertibleJob>& info) { return std::string(info.param.name); });

// Ghostscript exits with 1 at the error, after both pages were drawn.
TEST_F(IntakeTest, AJobThatEndsWithAnErrorKeepsItsPages) {
    const Installation installation("install", GhostscriptState::Linked);
    std::string documentPath = installation.CaptureJob("spool", "job.ps", kPagesThenErrorJob);
    const std::string captured = documentPath;

    PrepareDocument(documentPath, installation.folder(), PinnedStamp(kPinnedStamp));

    EXPECT_EQ(documentPath, installation.workingFolder() + JobFile(kPinnedStamp, ".pdf"));
    EXPECT_EQ(PdfPageCount(documentPath), 2);
    EXPECT_FALSE(FileExists(captured));
    EXPECT_TRUE(messages.shown.empty());
}

enum class WriteFault { WorkingFolderIsAFile, PdfOutgrowsTheFileSizeLimit };

struct UnwritablePdf {
    const char* name;
    WriteFault fault;
};

void PrintTo(const UnwritablePdf& job, std::ostream* out) {
    *out << job.name;
}

class UnwritablePdfTest : public IntakeTest, public ::testing::WithParamInterface<UnwritablePdf> {};

// More than the copy of the three-page job takes, less than its PDF.
constexpr rlim_t kRoomForTheCopyOnly = 1024;

// A PDF that cannot be written is final: the captured PostScript is kept only
// to be removed with the window, never sent in the PDF's place.
TEST_P(UnwritablePdfTest, IsToldAndLeavesNoPdf) {
    const Installation installation("install", GhostscriptState::Linked);
    const std::string captured = installation.CaptureJob("spool", "job.ps", kThreePageJob);
    ASSERT_LT(fs::file_size(captured), kRoomForTheCopyOnly);
    std::string documentPath = captured;
    IntakeResult result = IntakeResult::Converted;
    if (GetParam().fault == WriteFault::WorkingFolderIsAFile) {
        const std::string folder = installation.workingFolder();
        WriteFileBytes(folder.substr(0, folder.size() - 1), "not a folder");
        result = PrepareDocument(documentPath, installation.folder(), PinnedStamp(kPinnedStamp));
    } else {
        // Ghostscript exits with 0 though its PDF was cut off at the limit.
        const test::FileSizeLimit limit(kRoomForTheCopyOnly);
        result = PrepareDocument(documentPath, installation.folder(), PinnedStamp(kPinnedStamp));
        EXPECT_TRUE(FolderEntries(installation.workingFolder()).empty());
    }

    EXPECT_EQ(result, IntakeResult::NotConverted);
    EXPECT_TRUE(IntakeFailed(result));
    EXPECT_EQ(documentPath, captured);
    EXPECT_EQ(ReadFileBytes(captured), ReadFileBytes(kThreePageJob));
    EXPECT_TRUE(messages.shown.empty()) << "told by the window, on its thread";
    TellIntakeFailure(result);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, kMessageCaption);
    EXPECT_EQ(messages.shown[0].text,
              "The document could not be made into a PDF, so it was not sent. Please print it again.");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnwritablePdfTest,
    ::testing::Values(UnwritablePdf{"WorkingFolderIsAFile", WriteFault::WorkingFolderIsAFile},
                      UnwritablePdf{"PdfOutgrowsTheFileSizeLimit", WriteFault::PdfOutgrowsTheFileSizeLimit}),
    [](const ::testing::TestParamInfo<UnwritablePdf>& info) { return std::string(info.param.name); });

// A PostScript job is a program: one that never ends is stopped at the time
// limit, and nothing of it is left to send.
TEST_F(IntakeTest, AJobThatNeverEndsIsStoppedAtTheTimeLimit) {
    constexpr int kLimitSeconds = 2;
    constexpr auto kMostItMayTake = std::chrono::seconds(kLimitSeconds + 10);
    ScopedEnv limit("ORVANE_CONVERSION_SECONDS", std::to_string(kLimitSeconds));
    const Installation installation("install", GhostscriptState::Linked);
    const std::string captured = installation.JobPath("spool", "job.ps");
    WriteFileBytes(captured, "%!PS\n{} loop\n");
    std::string documentPath = captured;

    const auto start = std::chrono::steady_clock::now();
    const IntakeResult result =
        PrepareDocument(documentPath, installation.folder(), PinnedStamp(kPinnedStamp));
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_LT(took, kMostItMayTake) << "the conversion was not stopped at its limit";
    EXPECT_GE(took, std::chrono::seconds(kLimitSeconds));
    EXPECT_EQ(result, IntakeResult::TimedOut);
    EXPECT_EQ(documentPath, captured);
    EXPECT_TRUE(FolderEntries(installation.workingFolder()).empty());
    TellIntakeFailure(result);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "The document took too long to make into a PDF, so it was not sent. Please print it again.");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
}

// Ghostscript's banner and notes would fill the log of whatever started
// LumioUI; a conversion prints nothing.
TEST_F(IntakeTest, AConversionPrintsNothing) {
    ScopedEnv quiet("ORVANE_DEBUG", "");
    const Installation installation("install", GhostscriptState::Linked);
    std::string documentPath = installation.CaptureJob("spool", "job.ps", kPagesThenErrorJob);
    StreamCapture out(STDOUT_FILENO);
    StreamCapture err(STDERR_FILENO);
    EXPECT_EQ(PrepareDocument(documentPath, installation.folder(), PinnedStamp(kPinnedStamp)),
              IntakeResult::Converted);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(err.Take(), "");
}

// The path travels through the command line as the print driver writes it:
// with a double quote in it, the whole path is the job, and a file named by
// the part before the quote is neither converted nor deleted.
TEST_F(IntakeTest, AQuoteInTheJobPathNeverNamesAnotherFile) {
    const Installation installation("install", GhostscriptState::Linked);
    const std::string captured = installation.CaptureJob("spool", "job\"1.ps", kThreePageJob);
    const std::string prefix = installation.CaptureJob("spool", "job", kOnePageJob);

    std::string documentPath =
        ExtractFileArgument(JoinCommandLine({"-fromspooler", "-pages", "3", captured}));
    EXPECT_EQ(documentPath, captured);
    PrepareDocument(documentPath, installation.folder(), PinnedStamp(kPinnedStamp));

    EXPECT_EQ(PdfPageCount(documentPath), kThreePages);
    EXPECT_FALSE(FileExists(captured));
    EXPECT_EQ(ReadFileBytes(prefix), ReadFileBytes(kOnePageJob));
}

struct BrokenInstallation {
    const char* name;
    GhostscriptState ghostscript;
};

void PrintTo(const BrokenInstallation& installation, std::ostream* out) {
    *out << installation.name;
}

class BrokenInstallationTest : public IntakeTest, public ::testing::WithParamInterface<BrokenInstallation> {};

TEST_P(BrokenInstallationTest, AsksForReinstallAndKeepsCopy) {
    const Installation installation("install", GetParam().ghostscript);
    const std::string captured = installation.CaptureJob("spool", "job.ps", kThreePageJob);

    // The clock moves on between the two names: each takes its own stamp.
    std::string documentPath = captured;
    EXPECT_EQ(
        PrepareDocument(documentPath, installation.folder(), StampSequence({kPinnedStamp, kNextSecondStamp})),
        IntakeResult::GhostscriptMissing);

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, kMessageCaption);
    EXPECT_EQ(messages.shown[0].text, kGhostscriptMissingText);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(documentPath, captured);
    EXPECT_EQ(ReadFileBytes(captured), ReadFileBytes(kThreePageJob));
    const std::string copy = JobFile(kNextSecondStamp, ".ps");
    EXPECT_EQ(FolderEntries(installation.workingFolder()), std::vector<std::string>{copy});
    EXPECT_EQ(ReadFileBytes(installation.workingFolder() + copy), ReadFileBytes(kThreePageJob));
    EXPECT_EQ(FileMode(installation.workingFolder() + copy), kOwnerOnlyFile);
}

INSTANTIATE_TEST_SUITE_P(
    Ghostscript, BrokenInstallationTest,
    ::testing::Values(BrokenInstallation{"Missing", GhostscriptState::Missing},
                      BrokenInstallation{"NotExecutable", GhostscriptState::NotExecutable}),
    [](const ::testing::TestParamInfo<BrokenInstallation>& info) { return std::string(info.param.name); });

TEST_F(IntakeTest, JobsOfTheSameSecondGetTheirOwnFiles) {
    const Installation installation("install", GhostscriptState::Linked);
    std::string first = installation.CaptureJob("spool", "first.ps", kThreePageJob);
    std::string second = installation.CaptureJob("spool", "second.ps", kOnePageJob);

    PrepareDocument(first, installation.folder(), PinnedStamp(kPinnedStamp));
    PrepareDocument(second, installation.folder(), PinnedStamp(kPinnedStamp));

    const std::string plain = JobFile(kPinnedStamp, ".pdf");
    const std::string counted = CountedJobFile(kPinnedStamp, 2, ".pdf");
    EXPECT_EQ(first, installation.workingFolder() + plain);
    EXPECT_EQ(second, installation.workingFolder() + counted);
    EXPECT_EQ(PdfPageCount(first), kThreePages);
    EXPECT_EQ(PdfPageCount(second), kOnePage);
    EXPECT_EQ(FolderEntries(installation.workingFolder()), (std::vector<std::string>{plain, counted}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(IntakeTest, JobsOfTheSameSecondInProcessesRunningAtOnce) {
    constexpr int kJobCount = 4;
    const Installation installation("install", GhostscriptState::Linked);
    struct Job {
        std::string captured;
        std::string result;
        int pages;
        ProcessOutcome outcome;
    };
    std::vector<Job> jobs;
    for (int index = 0; index < kJobCount; ++index) {
        const bool threePages = index % 2 == 0;
        const std::string name = "job" + std::to_string(index);
        jobs.push_back(
            Job{installation.CaptureJob("spool", name + ".ps", threePages ? kThreePageJob : kOnePageJob),
                installation.JobPath("results", name + ".txt"), threePages ? kThreePages : kOnePage,
                ProcessOutcome{}});
    }

    std::vector<std::thread> runners;
    for (Job& job : jobs) {
        runners.emplace_back([&job, &installation] {
            job.outcome = RunProcessAndWait(
                {kPrepareDocumentTool, installation.folder(), kPinnedStamp, job.captured, job.result});
        });
    }
    for (std::thread& runner : runners) {
        runner.join();
    }

    std::vector<std::string> expectedNames{JobFile(kPinnedStamp, ".pdf")};
    for (int counter = 2; counter <= kJobCount; ++counter) {
        expectedNames.push_back(CountedJobFile(kPinnedStamp, counter, ".pdf"));
    }
    std::set<std::string> documents;
    for (const Job& job : jobs) {
        ASSERT_TRUE(job.outcome.started);
        ASSERT_EQ(job.outcome.exitCode, 0);
        const std::string document = ReadFileBytes(job.result);
        documents.insert(document);
        EXPECT_EQ(PdfPageCount(document), job.pages) << document;
        EXPECT_FALSE(FileExists(job.captured));
    }
    std::set<std::string> expectedDocuments;
    for (const std::string& name : expectedNames) {
        expectedDocuments.insert(installation.workingFolder() + name);
    }
    EXPECT_EQ(documents, expectedDocuments);
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(FolderEntries(installation.workingFolder()), expectedNames);
}

struct StampCase {
    const char* name;
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    const char* expected;
};

void PrintTo(const StampCase& stamp, std::ostream* out) {
    *out << stamp.name;
}

class TimeStampTest : public ::testing::TestWithParam<StampCase> {};

constexpr int kTmYearBase = 1900;
constexpr int kTmMonthBase = 1;

TEST_P(TimeStampTest, MonthDayYearDashHourMinuteSecondWithLeadingZeros) {
    const StampCase& stamp = GetParam();
    std::tm localTime{};
    localTime.tm_year = stamp.year - kTmYearBase;
    localTime.tm_mon = stamp.month - kTmMonthBase;
    localTime.tm_mday = stamp.day;
    localTime.tm_hour = stamp.hour;
    localTime.tm_min = stamp.minute;
    localTime.tm_sec = stamp.second;
    EXPECT_EQ(FormatTimeStamp(localTime), stamp.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, TimeStampTest,
    ::testing::Values(StampCase{"FourthOfJanuary", 2025, 1, 4, 1, 2, 3, "01042025-010203"},
                      StampCase{"NinthOfMarch", 2024, 3, 9, 7, 5, 3, "03092024-070503"}),
    [](const ::testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
