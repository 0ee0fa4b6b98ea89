#include "faxservice/fax_job_service.h"
#include "faxservice/job_submissions.h"
#include "legacy/fax_job_folder.h"
#include "platform/process_runner.h"
#include "tests/faxservice/fax_job_fixture.h"
#include "tests/faxservice/private_hylafax.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/notification_session.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FaxdProcess;
using test::FaxJobFoldersTest;
using test::FaxServiceTest;
using test::kCover;
using test::kDocument;
using test::One;
using test::PrivateHylafax;
using test::QueueFile;
using test::ReadFileBytes;
using test::SettingsWith;
using test::TempDir;
using test::WriteFileBytes;

constexpr auto kServiceDeadline = std::chrono::seconds(60);

long long Number(const QueueFile& file, const std::string& key) {
    return std::stoll(One(file, key));
}

// The documents of a job: its "postscript:" and "pdf:" lines' files.
std::vector<std::string> Documents(const QueueFile& file) {
    std::vector<std::string> documents;
    for (const char* type : {"postscript", "pdf"}) {
        if (file.count(type)) {
            for (const std::string& value : file.at(type)) {
                documents.push_back(value.substr(value.find("::") + 2));
            }
        }
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

// The outcome's lines of refused numbers, for a failure's message.
std::string RefusedLines(const std::string& outcome) {
    std::istringstream lines(outcome);
    std::string refused;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": refused: ") != std::string::npos) {
            refused += line.substr(0, 200) + "\n";
        }
    }
    return refused;
}

TEST_F(FaxServiceTest, SettingsBecomeTheQueuedJobs) {
    ASSERT_FALSE(hylafax.Start().empty());
    // 24 December 14:30 of this year while it is ahead, else of the next.
    const std::time_t now = std::time(nullptr);
    std::tm postponed{};
    localtime_r(&now, &postponed);
    postponed.tm_mon = 11;
    postponed.tm_mday = 24;
    postponed.tm_hour = 14;
    postponed.tm_min = 30;
    postponed.tm_sec = 0;
    postponed.tm_isdst = -1;
    std::time_t postponedTime = std::mktime(&postponed);
    if (postponedTime - now < 24 * 3600) {
        ++postponed.tm_year;
        postponed.tm_isdst = -1;
        postponedTime = std::mktime(&postponed);
    }
    const std::string postponedDate = "12/24/" + std::to_string(postponed.tm_year + 1900);
    constexpr long long kDefaultKill = 3 * 3600;
    constexpr long long kDefaultDials = 12;

    struct Case {
        const char* what;
        std::string settings;
        bool withCover;
        std::vector<std::string> numbers;
        bool separateCalls;  // sent individually: one sendfax call (one job tag) per number
        long long tts;       // 0: about now
        long long killAfter; // killtime - tts
        long long maxDials;
    };
    const Case cases[] = {
        {"single fax to three numbers",
         "FaxNumbers=0301; 0302 ;0303\n",
         true,
         {"0301", "0302", "0303"},
         false,
         0,
         kDefaultKill,
         kDefaultDials},
        {"individually to three numbers",
         "FaxNumbers=0401;0402;0403\nSendSingleFax=0\nSendIndividually=1\n",
         true,
         {"0401", "0402", "0403"},
         true,
         0,
         kDefaultKill,
         kDefaultDials},
        {"cover page excluded",
         "FaxNumbers=0501\nCoverPage=Exclude\n",
         false,
         {"0501"},
         false,
         0,
         kDefaultKill,
         kDefaultDials},
        {"schedule immediate, 2 days 03:00, max dials 7",
         "FaxNumbers=0601\nScheduleTrue=1\nKeepTryingDay=2\nKeepTryingHour=03:00\nMaxDial=7\n",
         true,
         {"0601"},
         false,
         0,
         2 * 86400 + 3 * 3600,
         7},
        {"postponed, max dials 0",
         "FaxNumbers=0701\nScheduleTrue=1\nSchSendImm=0\nSchSendPost=1\nSchPostPonDate=" + postponedDate +
             "\nSchPostPonTime=14:30\nMaxDial=0\n",
         true,
         {"0701"},
         false,
         postponedTime,
         kDefaultKill,
         kDefaultDials},
        {"schedule off: its block does not apply",
         "FaxNumbers=0801\nScheduleTrue=0\nSchSendImm=0\nSchSendPost=1\nSchPostPonDate=" + postponedDate +
             "\nSchPostPonTime=14:30\nKeepTryingDay=5\nMaxDial=7\n",
         true,
         {"0801"},
         false,
         0,
         kDefaultKill,
         kDefaultDials},
    };
    for (const Case& c : cases) {
        const auto before = hylafax.Queue();
        const std::string job = SendJob(c.settings, c.withCover);
        const std::time_t sentAt = std::time(nullptr);
        // HylaFAX now and then answers a submission with "504 ... null or
        // missing DIALSTRING parameter"; the service takes that as a failure
        // that may pass and tries again after its pause.
        FaxJobService service = Service();
        EXPECT_TRUE(
            test::WaitUntil([&] { return service.SubmitWaitingJobs() == 1; }, std::chrono::seconds(30)))
            << c.what << ": the job was not submitted within 30 s";

        std::vector<QueueFile> queued;
        for (const auto& [id, file] : hylafax.Queue(before.size() + c.numbers.size())) {
            if (!before.count(id)) {
                queued.push_back(file);
            }
        }
        ASSERT_EQ(queued.size(), c.numbers.size()) << c.what;
        std::set<std::string> calls;
        for (std::size_t n = 0; n < queued.size(); ++n) {
            const QueueFile& file = queued[n];
            EXPECT_EQ(One(file, "number"), c.numbers[n]) << c.what;
            EXPECT_EQ(One(file, "regarding"), "Invoice 42") << c.what;
            calls.insert(One(file, "jobtag"));
            const long long tts = Number(file, "tts");
            if (c.tts == 0) {
                EXPECT_GE(tts, sentAt - 60) << c.what;
                EXPECT_LE(tts, std::time(nullptr) + 1) << c.what;
            } else {
                EXPECT_EQ(tts, c.tts) << c.what;
            }
            // HylaFAX counts the kill time in whole minutes: without a time to
            // send, up to 59 s less than asked, and one more when the server
            // stamps the time to send in the second after the client cut the
            // kill time to its minute.
            const long long killAfter = Number(file, "killtime") - tts;
            EXPECT_LE(killAfter, c.killAfter) << c.what;
            EXPECT_GE(killAfter, c.killAfter - 61) << c.what;
            EXPECT_EQ(Number(file, "maxdials"), c.maxDials) << c.what;
            const std::vector<std::string> documents = Documents(file);
            ASSERT_EQ(documents.size(), c.withCover ? 2u : 1u) << c.what;
            std::multiset<std::string> contents;
            for (const std::string& document : documents) {
                contents.insert(hylafax.DocumentBytes(document));
            }
            std::multiset<std::string> expected = {kDocument};
            if (c.withCover) {
                expected.insert(kCover);
            }
            EXPECT_EQ(contents, expected) << c.what;
        }
        // A single fax is one sendfax call for all its numbers: its jobs share
        // the call's tag.
        EXPECT_EQ(calls.size(), c.separateCalls ? c.numbers.size() : 1) << c.what;
        EXPECT_FALSE(fs::exists(job)) << c.what;
        EXPECT_NE(ReadFileBytes(DoneJob(job) + "/outcome.txt")
                      .find(std::to_string(c.numbers.size()) + " of " + std::to_string(c.numbers.size()) +
                            " fax numbers queued"),
                  std::string::npos)
            << c.what;
    }
}

// The exact schedule of the immediate case: sendfax counts from the minute.
TEST_F(FaxServiceTest, TheJobRecordNamesEveryQueuedJob) {
    ASSERT_FALSE(hylafax.Start().empty());
    // HylaFAX now and then answers a submission with "504 ... null or
    // missing DIALSTRING parameter"; the job then waits for a second call,
    // which is not what this record is about: such a job is set aside and
    // the submission made again with a new one.
    constexpr int kAttempts = 3;
    std::string job;
    std::map<int, QueueFile> queue;
    for (int attempt = 1; attempt <= kAttempts && queue.size() != 2; ++attempt) {
        const auto before = hylafax.Queue();
        job = SendJob("FaxNumbers=0901;0902\n");
        const bool submitted = Service().SubmitWaitingJobs() == 1 && !fs::exists(job);
        queue.clear();
        for (const auto& [id, file] : hylafax.Queue(before.size() + 2)) {
            if (!before.count(id)) {
                queue.emplace(id, file);
            }
        }
        if (!submitted) {
            fs::remove_all(job);
            queue.clear();
        }
    }
    ASSERT_EQ(queue.size(), 2u) << "two faxes were not queued in one call in " << kAttempts << " attempts";
    // The call first, with its tag, destinations and server; then each
    // answer, with the server and tag that find the fax again.
    const std::string tag = fs::path(job).filename().string() + "-1";
    std::string expected = "1\tcalling\t" + tag + "\t1,2\t" + hylafax.host() + "\n";
    std::size_t n = 0;
    for (const auto& [id, file] : queue) {
        ++n;
        expected += std::to_string(n) + "\tqueued\t" + One(file, "number") + "\t" + std::to_string(id) +
                    "\t" + One(file, "groupid") + "\t" + hylafax.host() + "\t" + tag + "\n";
    }
    // Then the mark that its faxes are followed until they end.
    expected += "-\tfollowed\tHylaFAX's queues\n";
    EXPECT_EQ(ReadFileBytes(DoneJob(job) + "/submissions.tsv"), expected);
    const std::string outcome = ReadFileBytes(DoneJob(job) + "/outcome.txt");
    EXPECT_NE(outcome.find("1. 0901: queued as HylaFAX job " + std::to_string(queue.begin()->first)),
              std::string::npos)
        << outcome;
}

// A queued fax is followed in HylaFAX's queues until HylaFAX is finished
// with it: here one removed with faxrm and one whose kill time passes. Each
// end is recorded with HylaFAX's reason, added to the outcome, told once,
// and shown in NorvikUI's line for the job.
TEST_F(FaxServiceTest, AQueuedFaxIsFollowedUntilHylafaxEndsIt) {
    ASSERT_FALSE(hylafax.Start().empty());
    // Kept trying for one minute, the shortest kill time HylaFAX takes.
    const std::string job = SendJob("FaxNumbers=0901;0902\nScheduleTrue=1\nKeepTryingHour=00:01\n");
    const std::string name = fs::path(job).filename();
    std::vector<std::pair<std::string, std::string>> told;
    const auto notify = [&](const std::string& summary, const std::string& body) {
        told.emplace_back(summary, body);
    };
    const FaxServiceSettings settings{
        base, {"/usr/bin/sendfax", hylafax.host()}, "/usr/bin/faxstat", sendfaxHome, 1, 1, 300, notify};
    FaxJobService service(settings);
    ASSERT_EQ(service.SubmitWaitingJobs(), 1);
    std::map<std::string, std::string> idOf; // by number
    for (const auto& [id, file] : hylafax.Queue(2)) {
        idOf[One(file, "number")] = std::to_string(id);
    }
    ASSERT_EQ(idOf.size(), 2u);
    EXPECT_EQ(service.FollowQueuedFaxes(), 0) << "a fax ended at once";
    EXPECT_EQ(DescribeFaxJobProgress(ReadFaxJobProgress(base, name), 2), "2 queued");

    const ProcessOutcome removed = RunProcessAndWait(
        {"/usr/bin/faxrm", "-h", hylafax.host(), idOf["0901"]},
        {StreamMode::Null, StreamMode::Capture, StreamMode::CaptureApart, {"HOME=" + sendfaxHome}});
    ASSERT_EQ(removed.captured, "Job " + idOf["0901"] + " removed.\n") << removed.capturedError;
    auto followUntilTold = [&](std::size_t count, std::chrono::seconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (told.size() < count && std::chrono::steady_clock::now() < deadline) {
            service.FollowQueuedFaxes();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return told.size() >= count;
    };
    ASSERT_TRUE(followUntilTold(1, std::chrono::seconds(20)))
        << "the removed fax was not seen to end in 20 s";
    EXPECT_EQ(told[0].first, "Fax to 0901 failed");
    EXPECT_EQ(told[0].second, "Regarding: Invoice 42\nJob aborted by request (HylaFAX job " + idOf["0901"] +
                                  ": 0 of 12 dials)\n");
    EXPECT_EQ(DescribeFaxJobProgress(ReadFaxJobProgress(base, name), 2), "1 failed, 1 queued");

    // The kill time is within a minute and a bit: HylaFAX counts it in whole
    // minutes from the minute the fax was queued in.
    ASSERT_TRUE(followUntilTold(2, std::chrono::seconds(150)))
        << "the fax past its kill time was not seen to end in 150 s";
    EXPECT_EQ(told[1].first, "Fax to 0902 failed");
    EXPECT_EQ(told[1].second,
              "Regarding: Invoice 42\nKill time expired (HylaFAX job " + idOf["0902"] + ": 0 of 12 dials)\n");
    const std::string record = ReadFileBytes(DoneJob(job) + "/submissions.tsv");
    EXPECT_NE(record.find("1\tended\tfailed\tJob aborted by request (HylaFAX job " + idOf["0901"] +
                          ": 0 of 12 dials)\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("2\tended\tfailed\tKill time expired (HylaFAX job " + idOf["0902"] +
                          ": 0 of 12 dials)\n"),
              std::string::npos)
        << record;
    const std::string outcome = ReadFileBytes(DoneJob(job) + "/outcome.txt");
    EXPECT_NE(outcome.find("Ended: 2. 0902: failed Kill time expired"), std::string::npos) << outcome;
    EXPECT_EQ(DescribeFaxJobProgress(ReadFaxJobProgress(base, name), 2), "2 failed");

    // Told once, also by a service started anew.
    EXPECT_EQ(service.FollowQueuedFaxes(), 0);
    FaxJobService restarted(settings);
    EXPECT_EQ(restarted.FollowQueuedFaxes(), 0);
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(FaxServiceTest, HostileSettingsReachSendfaxOnlyAsValues) {
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string longNumber(600, '1');
    std::string many;
    for (int n = 0; n < 500; ++n) {
        many += ";" + std::to_string(5550000 + n);
    }
    const std::string numbers = "12ab34;\"55\"5;-d;-123;-n 9;abc;x@1;5\\1;" + longNumber + many;
    const std::string job = SendJob("FaxNumbers=" + numbers + "\nSubject=-r \"quoted\" \\ and -n\n");
    // A busy server has been seen to drop one job of a long group ("504
    // Cannot submit job"): a failure that may pass, so the rest goes in a
    // round after the pause, as the running service would make it.
    FaxJobService service = Service();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fs::exists(job) && std::chrono::steady_clock::now() < deadline) {
        service.SubmitWaitingJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(fs::exists(job)) << "the job was not finished within 60 s";

    const auto queue = hylafax.Queue(503);
    std::vector<std::string> queuedNumbers;
    for (const auto& [id, file] : queue) {
        queuedNumbers.push_back(One(file, "number"));
        EXPECT_EQ(One(file, "regarding"), "-r \"quoted\" \\ and -n");
        EXPECT_EQ(One(file, "jobtag").rfind("job-", 0), 0u);
    }
    const std::string outcome = ReadFileBytes(DoneJob(job) + "/outcome.txt");
    ASSERT_EQ(queuedNumbers.size(), 503u) << RefusedLines(outcome);
    // Each as given, once (a busy server's refusal is tried again alone, so
    // the queue's order may differ from the list's).
    std::vector<std::string> expected = {"12ab34", "-123", "-n9"};
    for (int n = 0; n < 500; ++n) {
        expected.push_back(std::to_string(5550000 + n));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(queuedNumbers.begin(), queuedNumbers.end());
    EXPECT_EQ(queuedNumbers, expected);

    EXPECT_NE(outcome.find("503 of 509 fax numbers queued"), std::string::npos) << outcome.substr(0, 300);
    for (const std::string& refused : std::vector<std::string>{
             "2. \"55\"5: refused: not a fax number: it holds a double quote",
             "3. -d: refused: not a fax number: it holds no digit",
             "6. abc: refused: not a fax number: it holds no digit", "7. x@1: refused: not a fax number",
             "8. 5\\1: refused: not a fax number: it holds a backslash",
             "9. " + longNumber + ": refused: 500 "}) {
        EXPECT_NE(outcome.find(refused), std::string::npos) << refused;
    }
}

TEST_F(FaxServiceTest, ControlCharactersOfTheSubjectBecomeBlanks) {
    ASSERT_FALSE(hylafax.Start().empty());
    // A settings file edited by hand can hold what the window cannot type.
    SendJob("FaxNumbers=0301\nSubject=one\ttwo\x01three\n");
    EXPECT_EQ(Service().SubmitWaitingJobs(), 1);
    const auto queue = hylafax.Queue(1);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(One(queue.begin()->second, "regarding"), "one two three");
}

// The service ended while sendfax ran: the call is on record, its answer is
// not. HylaFAX had queued the first number; the next run finds that job by
// its tag and sends only the second.
TEST_F(FaxServiceTest, ACallLeftUnansweredIsSettledFromHylafaxNotSentAgain) {
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string job = SendJob("FaxNumbers=0301;0302\n");
    const std::string tag = fs::path(job).filename().string() + "-1";
    WriteFileBytes(job + "/submissions.tsv", "1\tcalling\t" + tag + "\t1,2\n");
    const ProcessOutcome first = RunProcessAndWait(
        {"/usr/bin/sendfax", "-h", hylafax.host(), "-n", "-N", "-i", tag, "-d", "0301", "--",
         job + "/document-001.ps"},
        {StreamMode::Null, StreamMode::Capture, StreamMode::Inherit, {"HOME=" + sendfaxHome}});
    ASSERT_EQ(first.exitCode, 0);
    const auto before = hylafax.Queue(1);
    ASSERT_EQ(before.size(), 1u);
    const int firstJob = before.begin()->first;

    EXPECT_EQ(Service().SubmitWaitingJobs(), 1);
    std::vector<std::string> queued;
    for (const auto& [id, file] : hylafax.Queue(2)) {
        queued.push_back(One(file, "number"));
    }
    EXPECT_EQ(queued, (std::vector<std::string>{"0301", "0302"}));
    const std::string outcome = ReadFileBytes(DoneJob(job) + "/outcome.txt");
    EXPECT_NE(outcome.find("1. 0301: queued as HylaFAX job " + std::to_string(firstJob) + " "),
              std::string::npos)
        << outcome;
    EXPECT_NE(outcome.find("2 of 2 fax numbers queued"), std::string::npos) << outcome;
}

// Whatever stands in the outbox, nothing breaks and nothing is sent; what
// has a job's name is answered in the done folder, anything else stays.
TEST_F(FaxJobFoldersTest, JobFoldersOfAnyContentAreAnsweredNotSent) {
    const std::string outbox = base + "Outbox/";
    fs::create_directories(outbox + "job-1-empty");
    fs::create_directories(outbox + "job-2-no-documents");
    WriteFileBytes(outbox + "job-2-no-documents/settings.ini", SettingsWith("FaxNumbers=0301\n"));
    fs::create_directories(outbox + "job-3-garbage");
    WriteFileBytes(outbox + "job-3-garbage/settings.ini", std::string("\0\xff[Setting\n=\n\n", 13));
    WriteFileBytes(outbox + "job-3-garbage/document-001.ps", kDocument);
    fs::create_directories(outbox + ".partial-abcdef");
    WriteFileBytes(outbox + ".partial-abcdef/settings.ini", SettingsWith("FaxNumbers=0301\n"));
    WriteFileBytes(outbox + "job-4-a-file", "");

    // No server runs: any sendfax call would leave its job waiting.
    EXPECT_EQ(Service().SubmitWaitingJobs(), 3);
    EXPECT_NE(ReadFileBytes(base + "Done/job-1-empty/outcome.txt").find("Not a fax job"), std::string::npos);
    EXPECT_NE(ReadFileBytes(base + "Done/job-2-no-documents/outcome.txt")
                  .find("1. 0301: refused: nothing to send: no cover page and no document"),
              std::string::npos);
    EXPECT_NE(ReadFileBytes(base + "Done/job-3-garbage/outcome.txt").find("No fax number to send to."),
              std::string::npos);
    EXPECT_TRUE(fs::exists(outbox + ".partial-abcdef/settings.ini"));
    EXPECT_TRUE(fs::is_regular_file(outbox + "job-4-a-file"));
}

// A job whose record cannot be written is never handed to sendfax: its
// answer could not be kept, and every later round would send it again. It
// waits, and goes out once its record can be written.
TEST_F(FaxServiceTest, AJobWhoseRecordCannotBeWrittenIsNotSentUntilItCanBe) {
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string job = SendJob("FaxNumbers=0301;0302\n");
    // The record's place is taken by a folder, the done folder's by a file.
    fs::create_directory(job + "/submissions.tsv");
    WriteFileBytes(base + "Done", "not a folder");
    // sendfax at the edge, counted: each call leaves a line.
    const std::string sendfax = EdgeSendfax("counting-sendfax", "exec /usr/bin/sendfax \"$@\"");
    std::vector<std::pair<std::string, std::string>> told;
    FaxJobService service(
        {base,
         {sendfax, hylafax.host()},
         "/usr/bin/faxstat",
         sendfaxHome,
         1,
         1,
         300,
         [&](const std::string& summary, const std::string& body) { told.emplace_back(summary, body); }});

    // Held, and the user told once, whatever the rounds; rounds within its
    // pause do not look at it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(service.SubmitWaitingJobs(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_FALSE(fs::exists(calls)) << "sendfax was called: " << ReadFileBytes(calls);
    EXPECT_TRUE(fs::is_directory(job)) << "the job left the outbox";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, "Fax to 0301, 0302 is held");
    EXPECT_EQ(told[0].second.find(
                  "Regarding: Invoice 42\nnothing more is done for it until this is mended: " + job +
                  "/submissions.tsv cannot be written: "),
              0u)
        << told[0].second;

    // Its record can be written again: both numbers are queued, once. It
    // cannot move to the done folder, which is told once more, and it is
    // followed where it stands.
    fs::remove(job + "/submissions.tsv");
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            service.SubmitWaitingJobs();
            return fs::exists(calls);
        },
        std::chrono::seconds(20)))
        << "the job was not tried again within 20 s of its record being writable";
    service.SubmitWaitingJobs();
    EXPECT_EQ(ReadFileBytes(calls), "call\n");
    const auto queue = hylafax.Queue(2);
    ASSERT_EQ(queue.size(), 2u);
    const std::string record = ReadFileBytes(job + "/submissions.tsv");
    EXPECT_NE(record.find("1\tqueued\t0301\t"), std::string::npos) << record;
    EXPECT_NE(record.find("2\tqueued\t0302\t"), std::string::npos) << record;
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].second.find("it cannot be moved to " + base + "Done: "), std::string::npos)
        << told[1].second;

    const ProcessOutcome removed = RunProcessAndWait(
        {"/usr/bin/faxrm", "-h", hylafax.host(), std::to_string(queue.begin()->first)},
        {StreamMode::Null, StreamMode::Capture, StreamMode::CaptureApart, {"HOME=" + sendfaxHome}});
    ASSERT_EQ(removed.exitCode, 0) << removed.capturedError;
    ASSERT_TRUE(test::WaitUntil([&] { return service.FollowQueuedFaxes() == 1; }, std::chrono::seconds(20)))
        << "the removed fax of the job that cannot move was not seen to end within 20 s";
    EXPECT_NE(ReadFileBytes(job + "/submissions.tsv").find("1\tended\tfailed\tJob aborted by request"),
              std::string::npos);
    EXPECT_EQ(told.back().first, "Fax to 0301 failed");
}

// Only an answer that names a destination as refused is final: any other
// sendfax failure may pass, so the job waits and is tried again (the pause
// doubling each time) until its kill time, and then the rest is refused.
TEST_F(FaxServiceTest, ASendfaxFailureThatMayPassIsTriedAgainUntilTheKillTime) {
    ASSERT_FALSE(hylafax.Start().empty());
    // sendfax at the edge: failing with an error of no known kind while the
    // test's switch is on; each call leaves a line.
    const std::string calls = dir / "sendfax-calls";
    const std::string failing = dir / "failing";
    const std::string sendfax = dir / "flaky-sendfax";
    WriteFileBytes(sendfax, "#!/bin/sh\necho call >> '" + calls + "'\nif [ -e '" + failing +
                                "' ]; then echo 'sendfax: the spool said something odd' >&2; exit 1; fi\n"
                                "exec /usr/bin/sendfax \"$@\"\n");
    fs::permissions(sendfax, fs::perms::owner_all);
    WriteFileBytes(failing, "");
    FaxJobService service({base, {sendfax, hylafax.host()}, "/usr/bin/faxstat", sendfaxHome, 1});

    const std::string job = SendJob("FaxNumbers=0301;0302\n");
    EXPECT_EQ(service.SubmitWaitingJobs(), 0);
    EXPECT_EQ(ReadFileBytes(calls), "call\n");
    ASSERT_TRUE(fs::is_directory(job)) << "the job left the outbox";
    const std::string waiting = ReadFileBytes(job + "/outcome.txt");
    EXPECT_EQ(
        waiting.substr(0, waiting.find(" until its kill time, ")),
        "HylaFAX server: " + hylafax.host() +
            "\nWaiting: sendfax failed: sendfax: the spool said something odd; tried 1 time(s), next try "
            "in 1 s,")
        << waiting;
    // Within its pause the job is not tried.
    service.SubmitWaitingJobs();
    EXPECT_EQ(ReadFileBytes(calls), "call\n");

    // The failure passes: the next try after the pause queues both numbers.
    fs::remove(failing);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(job) && std::chrono::steady_clock::now() < deadline) {
        service.SubmitWaitingJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(fs::exists(job)) << "the job was not tried again within 20 s";
    EXPECT_EQ(ReadFileBytes(calls), "call\ncall\n");
    EXPECT_EQ(hylafax.Queue(2).size(), 2u);
    EXPECT_NE(ReadFileBytes(DoneJob(job) + "/outcome.txt").find("2 of 2 fax numbers queued"),
              std::string::npos);

    // A job whose kill time has passed (handed over in 2020, kept trying for
    // HylaFAX's three hours) is never handed to HylaFAX: it expires.
    const std::string fresh = SendJob("FaxNumbers=0401;0402\n");
    const std::string old = base + "Outbox/job-20200101-000000-old";
    fs::rename(fresh, old);
    service.SubmitWaitingJobs();
    ASSERT_FALSE(fs::exists(old)) << "the job past its kill time still waits";
    EXPECT_EQ(ReadFileBytes(calls), "call\ncall\n") << "sendfax was called for the expired job";
    const std::string outcome = ReadFileBytes(DoneJob(old) + "/outcome.txt");
    EXPECT_NE(outcome.find("0 of 2 fax numbers queued"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("1. 0401: expired: its kill time, Wed Jan 01 03:00, passed"), std::string::npos)
        << outcome;
    EXPECT_EQ(DescribeFaxJobProgress(ReadFaxJobProgress(base, fs::path(old).filename()), 2), "2 expired");
    EXPECT_EQ(hylafax.Queue().size(), 2u) << "nothing more was queued";
}

// The install starts the service twice on purpose (the systemd user unit and
// the autostart entry): the second sees the first and ends at once.
TEST_F(FaxJobFoldersTest, ASecondServiceOfTheSameUserEndsAtOnceAndTheFirstServesOn) {
    test::ScopedEnv home("NORVIK_HOME", base);
    test::ScopedEnv host("NORVIK_FAX_HOST", "127.0.0.1:1");
    const pid_t first = test::SpawnChild({orvane::test::kNorvikFaxd});
    ASSERT_GT(first, 0);
    const std::string lock = base + "faxd/lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto firstHoldsTheLock = [&] {
        // flock(1) fails at once on a lock somebody holds.
        return fs::exists(lock) && RunProcessAndWait({"/usr/bin/flock", "--nonblock", lock, "/bin/true"},
                                                     {StreamMode::Null, StreamMode::Null, StreamMode::Null})
                                           .exitCode == 1;
    };
    while (!firstHoldsTheLock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(firstHoldsTheLock()) << "the first service did not take its lock within 20 s";

    ProcessOptions options{StreamMode::Null, StreamMode::Null, StreamMode::CaptureApart};
    options.timeLimit = std::chrono::seconds(20);
    const ProcessOutcome second = RunProcessAndWait({orvane::test::kNorvikFaxd}, options);
    EXPECT_FALSE(second.timedOut) << "the second service did not end";
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.capturedError.find("another norvik-faxd already serves " + base), std::string::npos)
        << second.capturedError;
    EXPECT_FALSE(test::WaitForChild(first, std::chrono::milliseconds(0)).has_value())
        << "the first still serves";

    kill(first, SIGTERM);
    const std::optional<int> exitCode = test::FinishChild(first, std::chrono::seconds(10));
    ASSERT_TRUE(exitCode.has_value()) << "the first service did not end within 10 s of SIGTERM";
    EXPECT_EQ(*exitCode, 0);
}

// The real service: a job that arrives while the server is down waits (the
// user is told once it has waited long), and is queued once when the server
// is back; the user is told how each fax ends.
TEST_F(FaxServiceTest, AJobWaitsForADownServerAndIsQueuedOnce) {
    test::NotificationSession session;
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    // A port of its own, with nothing listening on it yet.
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string port = hylafax.port();
    hylafax.Stop();
    const std::string job = SendJob("FaxNumbers=0301;0302\n");

    const std::string log = dir / "service log";
    const pid_t service = fork();
    if (service == 0) {
        setenv("NORVIK_HOME", base.c_str(), 1);
        setenv("NORVIK_FAX_HOST", ("127.0.0.1:" + port).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
        const int logFile = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (logFile < 0 || dup2(logFile, STDERR_FILENO) < 0) {
            _exit(126);
        }
        execl(orvane::test::kNorvikFaxd, orvane::test::kNorvikFaxd, "--retry-seconds", "1",
              "--follow-seconds", "1", "--wait-notice-seconds", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Several tries while the server is down, each said in the log: the
    // server's queue cannot be read, or the job waits.
    const auto triesDeadline = std::chrono::steady_clock::now() + kServiceDeadline;
    auto tries = [&] {
        std::istringstream said(ReadFileBytes(log));
        std::size_t count = 0;
        for (std::string line; std::getline(said, line);) {
            count += line.find("HylaFAX's queue cannot be read") != std::string::npos ||
                     line.find(" waits: ") != std::string::npos;
        }
        return count;
    };
    while (tries() < 3 && std::chrono::steady_clock::now() < triesDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(tries(), 3u) << "the service did not try three times within " << kServiceDeadline.count()
                           << " s: " << ReadFileBytes(log);
    EXPECT_TRUE(fs::exists(job)) << "the job waits in the outbox";
    EXPECT_EQ(ReadFileBytes(job + "/submissions.tsv").find("\tqueued\t"), std::string::npos);
    // Told once that it waits, past two seconds.
    const auto waits = session.WaitForNotifications(1, std::chrono::seconds(20));
    ASSERT_EQ(waits.size(), 1u) << "no notification that the job waits within 20 s";
    EXPECT_EQ(waits[0].application, "Orvane");
    EXPECT_EQ(waits[0].summary, "Fax to 0301, 0302 waits");
    EXPECT_NE(waits[0].body.find("Regarding: Invoice 42\nIt has waited "), std::string::npos)
        << waits[0].body;
    EXPECT_NE(waits[0].body.find(" seconds: the HylaFAX server 127.0.0.1:" + port +
                                 " cannot be reached. It is tried again until its kill time, "),
              std::string::npos)
        << waits[0].body;

    hylafax.Start(port);
    const auto deadline = std::chrono::steady_clock::now() + kServiceDeadline;
    while (fs::exists(job) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(fs::exists(job)) << "the job was not submitted within " << kServiceDeadline.count() << " s";
    std::map<std::string, std::string> idOf; // by number
    for (const auto& [id, file] : hylafax.Queue(2)) {
        idOf[One(file, "number")] = std::to_string(id);
    }
    EXPECT_EQ(idOf.size(), 2u);
    EXPECT_NE(ReadFileBytes(DoneJob(job) + "/outcome.txt").find("2 of 2 fax numbers queued"),
              std::string::npos);

    // One fax removed from HylaFAX's queue: the service sees it end and says so.
    const ProcessOutcome removed = RunProcessAndWait(
        {"/usr/bin/faxrm", "-h", hylafax.host(), idOf["0301"]},
        {StreamMode::Null, StreamMode::Capture, StreamMode::CaptureApart, {"HOME=" + sendfaxHome}});
    EXPECT_EQ(removed.captured, "Job " + idOf["0301"] + " removed.\n") << removed.capturedError;
    const auto told = session.WaitForNotifications(2, std::chrono::seconds(20));
    kill(service, SIGTERM);
    const std::optional<int> exitCode = test::FinishChild(service, std::chrono::seconds(10));
    ASSERT_EQ(told.size(), 2u) << "no notification of the removed fax within 20 s";
    EXPECT_EQ(told[1].summary, "Fax to 0301 failed");
    EXPECT_EQ(told[1].body, "Regarding: Invoice 42\nJob aborted by request (HylaFAX job " + idOf["0301"] +
                                ": 0 of 12 dials)\n");
    ASSERT_TRUE(exitCode.has_value()) << "the service did not end within 10 s of SIGTERM";
    EXPECT_EQ(*exitCode, 0);
}

} // namespace
} // namespace orvane
