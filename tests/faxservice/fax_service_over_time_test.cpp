// The fax service over the weeks a fax lives: servers that are away, a
// service killed or stopped in the middle of a call, a server that changes,
// many faxes at once, and the service asleep while nothing happens. Against
// a real HylaFAX server of the test's own and the real norvik-faxd.
#include "faxservice/fax_job_service.h"
#include "faxservice/job_submissions.h"
#include "platform/process_runner.h"
#include "tests/faxservice/fax_job_fixture.h"
#include "tests/faxservice/private_hylafax.h"
#include "tests/support/notification_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FaxdProcess;
using test::FaxJobFoldersTest;
using test::FaxServiceTest;
using test::kDocument;
using test::One;
using test::PrivateHylafax;
using test::ReadFileBytes;
using test::WaitUntil;
using test::WriteFileBytes;

constexpr auto kPatience = std::chrono::seconds(60);

// A job name as NorvikUI gives it, handed over at local time `moment`.
std::string JobNameAt(std::time_t moment, const std::string& tail) {
    std::tm local{};
    localtime_r(&moment, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string("job-") + stamp + "-" + tail;
}

// The voluntary context switches of every thread of `pid` so far: each is
// one time the process went to sleep and was woken.
long long VoluntarySwitches(pid_t pid) {
    long long total = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total += std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

class FaxServiceOverTimeTest : public FaxServiceTest {
protected:
    // The settings every real service of these tests runs with, and the
    // session bus its notifications go to.
    std::vector<std::string> ServiceEnvironment(const std::string& host, const std::string& busAddress,
                                                const std::string& sendfax = "/usr/bin/sendfax") const {
        return {"NORVIK_HOME=" + base, "NORVIK_FAX_HOST=" + host, "NORVIK_SENDFAX=" + sendfax,
                "DBUS_SESSION_BUS_ADDRESS=" + busAddress};
    }

    const std::vector<std::string> quickRounds = {"--retry-seconds",       "1", "--follow-seconds", "1",
                                                  "--wait-notice-seconds", "1"};
    const std::string log = dir / "service log";
};

// A job whose kill time passes while its server is down ends as expired,
// told, and is never handed to HylaFAX once the server is back.
TEST_F(FaxServiceOverTimeTest, AJobWhoseKillTimePassesWhileTheServerIsDownIsNeverQueued) {
    test::NotificationSession session;
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string port = hylafax.port();
    hylafax.Stop();
    // Kept trying for an hour, handed over an hour less 8 seconds ago.
    const std::string sent = SendJob("FaxNumbers=0301\nScheduleTrue=1\nKeepTryingHour=01:00\n");
    const std::string job = base + "Outbox/" + JobNameAt(std::time(nullptr) - 3600 + 8, "late");
    fs::rename(sent, job);

    FaxdProcess service;
    service.Start(ServiceEnvironment("127.0.0.1:" + port, session.busAddress()), quickRounds, log);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(DoneJob(job)); }, kPatience))
        << "the job did not end within " << kPatience.count() << " s: " << ReadFileBytes(log);
    const std::string record = ReadFileBytes(DoneJob(job) + "/submissions.tsv");
    EXPECT_NE(record.find("1\texpired\t0301\tits kill time, "), std::string::npos) << record;
    EXPECT_NE(record.find(", passed while the HylaFAX server 127.0.0.1:" + port + " cannot be reached"),
              std::string::npos)
        << record;
    EXPECT_EQ(DescribeFaxJobProgress(ReadFaxJobProgress(base, fs::path(job).filename()), 1), "expired");
    const auto told = session.WaitForNotifications(2, std::chrono::seconds(20));
    ASSERT_EQ(told.size(), 2u) << "not told that it waits and that it expired";
    EXPECT_EQ(told[0].summary, "Fax to 0301 waits");
    EXPECT_EQ(told[1].summary, "Fax to 0301 expired without being sent");
    EXPECT_NE(told[1].body.find("Regarding: Invoice 42\nits kill time, "), std::string::npos) << told[1].body;

    // The server is back: the service has nothing for it.
    ASSERT_FALSE(hylafax.Start(port).empty());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(hylafax.Queue().empty()) << "a fax past its kill time was queued";
    EXPECT_EQ(service.Stop(std::chrono::seconds(10)), 0);
}

// A job handed over late (its server was away) gives HylaFAX what is left
// of its kill time, not a new span from now.
TEST_F(FaxServiceTest, AJobHandedOverLateKeepsItsKillTime) {
    ASSERT_FALSE(hylafax.Start().empty());
    // Kept trying for an hour, handed over 30 minutes ago.
    const std::string sent = SendJob("FaxNumbers=0301\nScheduleTrue=1\nKeepTryingHour=01:00\n");
    const std::time_t handedOver = std::time(nullptr) - 30 * 60;
    fs::rename(sent, base + "Outbox/" + JobNameAt(handedOver, "late"));
    EXPECT_EQ(Service().SubmitWaitingJobs(), 1);
    const auto queue = hylafax.Queue(1);
    ASSERT_EQ(queue.size(), 1u);
    const long long killTime = std::stoll(One(queue.begin()->second, "killtime"));
    // HylaFAX counts in whole minutes from the minute it was queued.
    EXPECT_LE(killTime, handedOver + 3600) << "HylaFAX would try it past its kill time";
    EXPECT_GE(killTime, handedOver + 3600 - 120);
}

// The service is killed (no chance to record anything) while sendfax has
// queued the fax, and HylaFAX's done queue is cleaned before it starts
// again: it cannot tell whether the fax went, so it does not send it again,
// and says so.
TEST_F(FaxServiceOverTimeTest, AServiceKilledDuringSendfaxNeverQueuesTheFaxAgain) {
    test::NotificationSession session;
    ORVANE_REQUIRE_NOTIFICATION_SESSION(session);
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string job = SendJob("FaxNumbers=0301\n");
    // sendfax queues the fax, then its call hangs (its process group is
    // the test's to end: the service is killed before it could).
    const std::string pidFile = dir / "hung sendfax pid";
    const std::string sendfax = EdgeSendfax(
        "hanging-sendfax", "echo $$ > '" + pidFile + "'\n/usr/bin/sendfax \"$@\"\nexec sleep 600");
    FaxdProcess service;
    service.Start(ServiceEnvironment(hylafax.host(), session.busAddress(), sendfax), quickRounds, log);
    const auto queued = hylafax.Queue(1);
    ASSERT_TRUE(WaitUntil([&] { return hylafax.Queue().size() == 1 && fs::exists(pidFile); }, kPatience))
        << "sendfax did not queue the fax within " << kPatience.count() << " s: " << ReadFileBytes(log);
    service.Kill();
    kill(-std::stoi(ReadFileBytes(pidFile)), SIGKILL);
    const int id = hylafax.Queue().begin()->first;
    // HylaFAX finishes with it, and its done queue is cleaned.
    const ProcessOutcome removed = RunProcessAndWait(
        {"/usr/bin/faxrm", "-h", hylafax.host(), std::to_string(id)},
        {StreamMode::Null, StreamMode::Capture, StreamMode::CaptureApart, {"HOME=" + sendfaxHome}});
    ASSERT_EQ(removed.exitCode, 0) << removed.capturedError;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(hylafax.spool() + "/doneq/q" + std::to_string(id)); },
                          std::chrono::seconds(20)))
        << "the removed fax did not reach HylaFAX's done queue";
    fs::remove(hylafax.spool() + "/doneq/q" + std::to_string(id));

    service.Start(ServiceEnvironment(hylafax.host(), session.busAddress()), quickRounds, log);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(DoneJob(job)); }, kPatience))
        << "the job did not end within " << kPatience.count() << " s: " << ReadFileBytes(log);
    EXPECT_EQ(ReadFileBytes(calls), "call\n") << "sendfax was called again";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(hylafax.Queue().empty()) << "the fax was queued a second time";
    const std::string record = ReadFileBytes(DoneJob(job) + "/submissions.tsv");
    EXPECT_NE(record.find("1\tuncertain\t0301\tthe service ended while sendfax ran"), std::string::npos)
        << record;
    EXPECT_EQ(DescribeFaxJobProgress(ReadFaxJobProgress(base, fs::path(job).filename()), 1),
              "may have been sent");
    const auto told = session.WaitForNotifications(1, std::chrono::seconds(20));
    ASSERT_EQ(told.size(), 1u) << "not told that the fax may have been sent";
    EXPECT_EQ(told[0].summary, "Fax to 0301 may have been sent");
    EXPECT_NE(told[0].body.find("check with the recipient"), std::string::npos) << told[0].body;
    EXPECT_EQ(service.Stop(std::chrono::seconds(10)), 0);
}

// SIGTERM while sendfax does not answer: the service stops its process
// group and ends at once, with the call on record as cut; started again,
// it finds nothing of that call in HylaFAX and queues the fax once.
TEST_F(FaxServiceOverTimeTest, SigtermDuringASendfaxThatDoesNotAnswerEndsTheServiceAndTheFaxGoesOnce) {
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string job = SendJob("FaxNumbers=0301\n");
    const std::string pidFile = dir / "silent sendfax pid";
    const std::string sendfax = EdgeSendfax("silent-sendfax", "echo $$ > '" + pidFile + "'\nexec sleep 600");
    FaxdProcess service;
    service.Start(ServiceEnvironment(hylafax.host(), "", sendfax), quickRounds, log);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(pidFile) && !ReadFileBytes(pidFile).empty(); }, kPatience))
        << "sendfax was not called within " << kPatience.count() << " s: " << ReadFileBytes(log);
    const pid_t sendfaxPid = std::stoi(ReadFileBytes(pidFile));

    EXPECT_EQ(service.Stop(std::chrono::seconds(2)), 0)
        << "the service did not end within 2 s of SIGTERM: " << ReadFileBytes(log);
    EXPECT_TRUE(WaitUntil([&] { return kill(sendfaxPid, 0) != 0; }, std::chrono::seconds(5)))
        << "the silent sendfax outlived the service";
    const std::string tag = fs::path(job).filename().string() + "-1";
    EXPECT_NE(ReadFileBytes(job + "/submissions.tsv").find("-\tcut\t" + tag + "\n"), std::string::npos);

    service.Start(ServiceEnvironment(hylafax.host(), ""), quickRounds, log);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(DoneJob(job)); }, kPatience))
        << "the job did not end within " << kPatience.count() << " s: " << ReadFileBytes(log);
    EXPECT_EQ(hylafax.Queue(1).size(), 1u);
    const std::string record = ReadFileBytes(DoneJob(job) + "/submissions.tsv");
    EXPECT_NE(record.find("-\tunqueued\t" + tag + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("1\tqueued\t0301\t"), std::string::npos) << record;
    EXPECT_EQ(service.Stop(std::chrono::seconds(10)), 0);
}

// A fax is followed on the server it was queued on, by job id and job tag:
// after the configured server changes, another fax with the same job id on
// the new server tells nothing of it.
TEST_F(FaxServiceTest, AFaxIsFollowedOnItsOwnServerNeverAnothersWithItsId) {
    ASSERT_FALSE(hylafax.Start().empty());
    PrivateHylafax other(dir / "other spool");
    ASSERT_FALSE(other.Start().empty());
    std::vector<std::string> told;
    const auto notify = [&](const std::string& summary, const std::string&) { told.push_back(summary); };
    const std::string job = SendJob("FaxNumbers=0301\n");
    FaxJobService first(
        {base, {"/usr/bin/sendfax", hylafax.host()}, "/usr/bin/faxstat", sendfaxHome, 1, 1, 300, notify});
    ASSERT_EQ(first.SubmitWaitingJobs(), 1);
    const auto ours = hylafax.Queue(1);
    ASSERT_EQ(ours.size(), 1u);
    // Somebody else's fax on the other server, with the same job id, ends.
    const ProcessOutcome theirs = RunProcessAndWait(
        {"/usr/bin/sendfax", "-h", other.host(), "-n", "-N", "-i", "theirs", "-d", "0302", "--",
         dir / "letter.ps"},
        {StreamMode::Null, StreamMode::Capture, StreamMode::CaptureApart, {"HOME=" + sendfaxHome}});
    ASSERT_EQ(theirs.exitCode, 0) << theirs.capturedError;
    ASSERT_EQ(other.Queue(1).begin()->first, ours.begin()->first) << "the two servers numbered apart";
    RunProcessAndWait({"/usr/bin/faxrm", "-h", other.host(), std::to_string(ours.begin()->first)},
                      {StreamMode::Null, StreamMode::Null, StreamMode::Null, {"HOME=" + sendfaxHome}});

    // The service now sends to the other server, and follows our fax on its own.
    FaxJobService changed(
        {base, {"/usr/bin/sendfax", other.host()}, "/usr/bin/faxstat", sendfaxHome, 1, 1, 300, notify});
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(changed.FollowQueuedFaxes(), 0) << "round " << round;
    }
    EXPECT_TRUE(told.empty()) << "told: " << told.front();
    EXPECT_EQ(ReadFileBytes(DoneJob(job) + "/submissions.tsv").find("\tended\t"), std::string::npos);

    // Its own server away: still open, nothing told.
    hylafax.Stop();
    EXPECT_EQ(changed.FollowQueuedFaxes(), 0);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(DescribeFaxJobProgress(ReadFaxJobProgress(base, fs::path(job).filename()), 1), "queued");
}

// However many faxes a round concerns, the user gets one notification of
// it: 20 jobs waiting for a down server, 300 faxes that end together. A
// wait told is not told again by a service started anew.
TEST_F(FaxServiceTest, ManyWaitsAndEndsAreOneNotificationPerRoundNeverRepeated) {
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string up = hylafax.host();
    hylafax.Stop();
    std::vector<std::pair<std::string, std::string>> told;
    FaxServiceSettings settings{
        base,
        {"/usr/bin/sendfax", up},
        "/usr/bin/faxstat",
        sendfaxHome,
        1,
        1,
        1,
        [&](const std::string& summary, const std::string& body) { told.emplace_back(summary, body); }};
    for (int job = 1; job <= 20; ++job) {
        SendJob("FaxNumbers=" + std::to_string(5550000 + job) + "\n");
    }
    {
        FaxJobService service(settings);
        ASSERT_TRUE(WaitUntil(
            [&] {
                service.SubmitWaitingJobs();
                return !told.empty();
            },
            std::chrono::seconds(20)))
            << "not told within 20 s that the jobs wait";
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, "20 faxes waiting");
        EXPECT_EQ(told[0].second.find(" (Invoice 42): waits: It has waited "), 7u) << told[0].second;
        EXPECT_NE(told[0].second.find(": the HylaFAX server " + up +
                                      " cannot be reached. It is tried again until its kill time, "),
                  std::string::npos)
            << told[0].second;
        EXPECT_NE(told[0].second.find("and 8 more; "), std::string::npos) << told[0].second;
    }
    FaxJobService restarted(settings);
    for (int round = 0; round < 15; ++round) {
        restarted.SubmitWaitingJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(told.size(), 1u) << "a wait was told again after a restart: " << told.back().first;

    // The server is back: one job with 300 numbers, 300 faxes queued, all
    // removed at once.
    for (const std::string& name : ListOutboxJobs(base + "Outbox")) {
        fs::remove_all(base + "Outbox/" + name);
    }
    ASSERT_FALSE(hylafax.Start(up.substr(up.rfind(':') + 1)).empty());
    std::string numbers;
    for (int number = 1; number <= 300; ++number) {
        numbers += std::to_string(7770000 + number) + ";";
    }
    SendJob("FaxNumbers=" + numbers + "\n");
    FaxJobService service(settings);
    ASSERT_TRUE(WaitUntil([&] { return service.SubmitWaitingJobs() == 1; }, std::chrono::seconds(30)))
        << "the job of 300 numbers was not queued within 30 s";
    const auto queue = hylafax.Queue(300);
    ASSERT_EQ(queue.size(), 300u);
    told.clear();
    std::vector<std::string> removal = {"/usr/bin/faxrm", "-h", up};
    for (const auto& [id, file] : queue) {
        removal.push_back(std::to_string(id));
    }
    const ProcessOutcome removed = RunProcessAndWait(
        removal, {StreamMode::Null, StreamMode::Null, StreamMode::CaptureApart, {"HOME=" + sendfaxHome}});
    ASSERT_EQ(removed.exitCode, 0) << removed.capturedError;
    int ended = 0;
    int rounds = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            ++rounds;
            ended += service.FollowQueuedFaxes();
            return ended == 300;
        },
        std::chrono::seconds(60)))
        << ended << " of 300 faxes were seen to end within 60 s";
    EXPECT_LE(told.size(), static_cast<std::size_t>(rounds));
    EXPECT_GE(told.size(), 1u);
    std::size_t failed = 0;
    for (const auto& [summary, body] : told) {
        EXPECT_EQ(body.find(" (Invoice 42): failed: Job aborted by request"), 7u) << body.substr(0, 200);
        failed += std::stoul(summary.substr(0, summary.find(' ')));
    }
    EXPECT_EQ(failed, 300u) << "the summaries do not count every fax once";
    FaxJobService again(settings);
    EXPECT_EQ(again.FollowQueuedFaxes(), 0);
    EXPECT_EQ(again.SubmitWaitingJobs(), 0);
    EXPECT_EQ(failed, 300u);
}

// A sendfax that needs more than its time is stopped; the job waits, the
// pause growing with each try, and HylaFAX is asked what the cut call
// queued before the numbers are sent again. The time grows with the
// documents' size.
TEST_F(FaxServiceTest, ASendfaxCutShortIsLookedUpAndTriedAgainAfterAGrowingPause) {
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string slow = dir / "slow";
    WriteFileBytes(slow, "");
    const std::string sendfax = EdgeSendfax(
        "slow-sendfax", "if [ -e '" + slow + "' ]; then exec sleep 600; fi\nexec /usr/bin/sendfax \"$@\"");
    FaxServiceSettings settings{base, {sendfax, hylafax.host()}, "/usr/bin/faxstat", sendfaxHome, 1};
    settings.sendfaxBaseTime = std::chrono::seconds(1);
    settings.sendfaxTimePerMegabyte = std::chrono::seconds(1);
    FaxJobService service(settings);
    // Two megabytes and a bit of document: three seconds.
    WriteFileBytes(dir / "letter.ps", kDocument + std::string(2 * 1024 * 1024, '%'));
    const std::string job = SendJob("FaxNumbers=0301\n");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(service.SubmitWaitingJobs(), 0);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(2900)) << "sendfax was stopped before its time";
    const std::string first = ReadFileBytes(job + "/outcome.txt");
    EXPECT_NE(
        first.find("Waiting: sendfax did not end within 4 seconds and was stopped; tried 1 time(s), next try "
                   "in 1 s"),
        std::string::npos)
        << first;
    ASSERT_TRUE(WaitUntil(
        [&] {
            service.SubmitWaitingJobs();
            return ReadFileBytes(job + "/outcome.txt").find("tried 2 time(s)") != std::string::npos;
        },
        std::chrono::seconds(30)));
    EXPECT_NE(ReadFileBytes(job + "/outcome.txt").find("tried 2 time(s), next try in 2 s"), std::string::npos)
        << ReadFileBytes(job + "/outcome.txt");
    EXPECT_EQ(ReadFileBytes(calls), "call\ncall\n");

    fs::remove(slow);
    ASSERT_TRUE(WaitUntil(
        [&] {
            service.SubmitWaitingJobs();
            return fs::exists(DoneJob(job));
        },
        std::chrono::seconds(30)))
        << "the job was not sent within 30 s of sendfax becoming quick";
    EXPECT_EQ(hylafax.Queue(1).size(), 1u);
    const std::string record = ReadFileBytes(DoneJob(job) + "/submissions.tsv");
    const std::string name = fs::path(job).filename();
    for (const std::string& line : std::vector<std::string>{
             "-\tcut\t" + name + "-1\n", "-\tunqueued\t" + name + "-1\n", "-\tcut\t" + name + "-2\n",
             "-\tunqueued\t" + name + "-2\n", "1\tqueued\t0301\t"}) {
        EXPECT_NE(record.find(line), std::string::npos) << line << " is not in " << record;
    }
}

// Idle, the service sleeps: no timer wakes it while nothing waits and no
// fax is followed, and an arrival still wakes it at once.
TEST_F(FaxServiceOverTimeTest, AnIdleServiceSleepsAndWakesForAJob) {
    ASSERT_FALSE(hylafax.Start().empty());
    FaxdProcess service;
    service.Start(ServiceEnvironment(hylafax.host(), ""), {}, log);
    // Started once it has made the outbox it watches.
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(base + "Outbox"); }, kPatience));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long before = VoluntarySwitches(service.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long long woken = VoluntarySwitches(service.pid()) - before;
    // A timer of a second would wake it five times here.
    EXPECT_LE(woken, 2) << "the idle service woke " << woken << " times in 5 s";

    const std::string job = SendJob("FaxNumbers=0301\n");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(DoneJob(job)); }, std::chrono::seconds(20)))
        << "a job that arrived while the service slept was not sent within 20 s: " << ReadFileBytes(log);
    EXPECT_EQ(hylafax.Queue(1).size(), 1u);
    EXPECT_EQ(service.Stop(std::chrono::seconds(10)), 0);
}

// A job taken out of the outbox by hand while it waits for its server
// leaves nothing behind that keeps the service awake.
TEST_F(FaxServiceOverTimeTest, AJobTakenAwayWhileItWaitsLeavesTheServiceAsleep) {
    ASSERT_FALSE(hylafax.Start().empty());
    const std::string away = hylafax.host();
    hylafax.Stop();
    const std::string job = SendJob("FaxNumbers=0301\n");
    FaxdProcess service;
    service.Start(ServiceEnvironment(away, ""), quickRounds, log);
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFileBytes(log).find("tried 2 time(s)") != std::string::npos; }, kPatience))
        << "the job was not tried twice within " << kPatience.count() << " s: " << ReadFileBytes(log);
    fs::remove_all(job);
    // Its server's pause (at most 4 s by now) ends once more.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long long before = VoluntarySwitches(service.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long long woken = VoluntarySwitches(service.pid()) - before;
    EXPECT_LE(woken, 2) << "the service woke " << woken
                        << " times in 5 s with nothing to do: " << ReadFileBytes(log);
    EXPECT_EQ(service.Stop(std::chrono::seconds(10)), 0);
}

} // namespace
} // namespace orvane
