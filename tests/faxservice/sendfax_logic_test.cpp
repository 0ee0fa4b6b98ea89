/*
 * Checks the plain logic around sendfax without running it: settings become a schedule, the
 * schedule becomes an argument list, and printed replies become queued jobs, failures and progress
 * texts. Most tests are tables of input and expected result, with the input or a label printed on
 * failure so that the broken row can be found. Schedule cases share a fixed clock, which keeps
 * "passed" and "more than a year ahead" from depending on the day of the run. The progress test is
 * the one that touches the disk, writing a record into a temporary folder for each case.
 */
#include "faxservice/job_submissions.h"
#include "faxservice/sendfax_arguments.h"
#include "faxservice/sendfax_reply.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane {
namespace {

// 15 December 2026 10:00 local time.
std::time_t Now() {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 126 stands for 2026 and 11 below for
    // December.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 15;
    local.tm_hour = 10;
    // A negative value lets mktime work out whether daylight saving time applies; a wrong fixed
    // value could shift the result by an hour.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The baseline that the cases below change: scheduling on, send at once, and zeros for the limits.
// Zeros set no limit, as the "immediate" case shows with its empty kill time and dial count.
JobSettings Scheduled() {
    JobSettings settings;
    settings.scheduleTrue = 1;
    settings.schSendImm = 1;
    settings.keepTryingDay = "0";
    settings.keepTryingHour = "00:00";
    settings.maxDial = "0";
    return settings;
}

TEST(SendfaxSchedule, SettingsBecomeTimesAndLimits) {
    struct Case {
        const char* what;
        JobSettings settings;
        SendfaxSchedule expected;
    };
    // Gives each case its own changed copy of the baseline, so that a row states just what differs
    // from it.
    const auto with = [](auto change) {
        JobSettings settings = Scheduled();
        change(settings);
        return settings;
    };
    // Clears the immediate choice as well as setting the postponed one, since the baseline has the
    // immediate one on.
    const auto postponed = [&](const char* date, const char* time) {
        return with([&](JobSettings& s) {
            s.schSendImm = 0;
            s.schSendPost = 1;
            s.schPostPonDate = date;
            s.schPostPonTime = time;
        });
    };
    // Worked values: 2 days 03:00 is 2 * 1440 + 180 = 3060 minutes. 40 days exactly stays "40
    // days" without a note, but one hour more is rounded up to 41 days and noted. Oversized texts
    // are capped at 99 days and 999 dials, while texts that are not plain numbers count as no
    // limit. 12/16/2027 10:00 is one year and one day after Now(), hence the refusal; 12/15/2026
    // 09:59 is one minute before it, hence "now" with a note.
    const Case cases[] = {
        {"schedule off", with([](JobSettings& s) { s.scheduleTrue = 0, s.maxDial = "7"; }), {}},
        {"immediate", Scheduled(), {"now", "", "", {}, ""}},
        {"neither choice", with([](JobSettings& s) { s.schSendImm = 0; }), {}},
        {"postponed", postponed("12/24/2026", "14:30"), {"14:30 Dec 24", "", "", {}, ""}},
        {"postponed, twelve-hour clock", postponed("1/2/2027", "2:05 PM"), {"14:05 Jan 2", "", "", {}, ""}},
        {"postponed to a passed time",
         postponed("12/15/2026", "09:59"),
         {"now", "", "", {"the postponed time 12/15/2026 09:59 had passed: the fax is sent at once"}, ""}},
        {"postponed more than a year",
         postponed("12/16/2027", "10:00"),
         {"",
          "",
          "",
          {},
          "the postponed date 12/16/2027 is more than a year ahead, which HylaFAX cannot schedule"}},
        {"unreadable date",
         postponed("soon", "10:00"),
         {"", "", "", {}, "the postponed date and time \"soon 10:00\" cannot be read"}},
        {"keep trying 2 days 03:00, max dials 7",
         with([](JobSettings& s) { s.keepTryingDay = "2", s.keepTryingHour = "03:00", s.maxDial = "7"; }),
         {"now", "now + 3060 minutes", "7", {}, ""}},
        {"keep trying 40 days",
         with([](JobSettings& s) { s.keepTryingDay = "40"; }),
         {"now", "now + 40 days", "", {}, ""}},
        {"keep trying 40 days 01:00",
         with([](JobSettings& s) { s.keepTryingDay = "40", s.keepTryingHour = "01:00"; }),
         {"now", "now + 41 days", "", {"HylaFAX keeps trying for 41 days"}, ""}},
        {"keep trying and dials beyond HylaFAX",
         with(
             [](JobSettings& s) { s.keepTryingDay = "99999999999999999999", s.maxDial = "123456789012345"; }),
         {"now",
          "now + 99 days",
          "999",
          {"HylaFAX keeps trying for 99 days", "HylaFAX dials at most 999 times"},
          ""}},
        {"text where numbers belong",
         with([](JobSettings& s) { s.keepTryingDay = "-3", s.keepTryingHour = "x", s.maxDial = "abc"; }),
         {"now", "", "", {}, ""}},
    };
    for (const Case& c : cases) {
        // The same fixed time goes to every case. The fields are then compared one by one, so a
        // failure shows which field of which case is off.
        const SendfaxSchedule schedule = ScheduleOf(c.settings, Now());
        EXPECT_EQ(schedule.timeToSend, c.expected.timeToSend) << c.what;
        EXPECT_EQ(schedule.killTime, c.expected.killTime) << c.what;
        EXPECT_EQ(schedule.maxDials, c.expected.maxDials) << c.what;
        EXPECT_EQ(schedule.notes, c.expected.notes) << c.what;
        EXPECT_EQ(schedule.refusal, c.expected.refusal) << c.what;
    }
}

// The order is part of what is checked, as the whole argument list is compared. Values that look
// like options, such as "-r x" and "-123", must stay single arguments right behind their own
// option, and "--" must come before the documents so that none of them is read as an option.
TEST(SendfaxArguments, EveryJobValueFollowsItsOption) {
    const SendfaxSchedule schedule{"14:30 Dec 24", "now + 3060 minutes", "7", {}, ""};
    EXPECT_EQ(SendfaxArguments({"/usr/bin/sendfax", "127.0.0.1:4559"}, schedule, "-r x", "job-1-1",
                               {"-123", "0301"}, {"/jobs/-cover.ps", "/jobs/document-001.ps"}),
              (std::vector<std::string>{"/usr/bin/sendfax",
                                        "-h",
                                        "127.0.0.1:4559",
                                        "-n",
                                        "-N",
                                        "-i",
                                        "job-1-1",
                                        "-r",
                                        "-r x",
                                        "-a",
                                        "14:30 Dec 24",
                                        "-k",
                                        "now + 3060 minutes",
                                        "-T",
                                        "7",
                                        "-d",
                                        "-123",
                                        "-d",
                                        "0301",
                                        "--",
                                        "/jobs/-cover.ps",
                                        "/jobs/document-001.ps"}));
    // An empty schedule leaves out -a, -k and -T altogether, but -r stays with an empty text
    // behind it.
    EXPECT_EQ(SendfaxArguments({"sendfax", "localhost"}, {}, "", "t", {"1"}, {"d"}),
              (std::vector<std::string>{"sendfax", "-h", "localhost", "-n", "-N", "-i", "t", "-r", "", "-d",
                                        "1", "--", "d"}));
}

TEST(SendfaxArguments, RegardingTextAndDialableNumbers) {
    // Each control character becomes one space of its own: "\r\t" gives two, and the trailing \x7f
    // gives one at the end.
    EXPECT_EQ(RegardingText("line one\nline two\r\tend\x7f"), "line one line two  end ");
    // Backslashes are doubled, while double quotes pass unchanged.
    EXPECT_EQ(RegardingText("a\\b \"c\""), "a\\\\b \"c\"");
    // Cut at 400 bytes, never inside a character: "é" is two bytes.
    const std::string accents(300, 'x');
    // 300 x and 100 y fill the 400 bytes exactly, so the z is all that is cut.
    EXPECT_EQ(RegardingText(accents + std::string(100, 'y') + "z"), accents + std::string(100, 'y'));
    // 399 bytes and a two-byte character make 401. Cutting at 400 would leave half of the
    // character, so it goes as a whole and 399 bytes remain.
    EXPECT_EQ(RegardingText(std::string(399, 'x') + "\xC3\xA9"), std::string(399, 'x'));

    // No reason returned means the number can be dialled. Letters are accepted beside digits, and
    // so is a leading dash.
    for (const char* fine : {"0301", "+1 (613) 555-0101", "12ab34", "-123", "55'5", "9,,0301", "*31#0301"}) {
        EXPECT_EQ(WhyNotDialable(fine), std::nullopt) << fine;
    }
    // The first four hold no digit at all. The others do, but each also holds an at sign, a
    // backslash, a control character or a double quote.
    for (const char* bad : {"abc", "", "-d", "#", "x@1", "5\\1", "55\x01", "\"55\"5", "5\"5"}) {
        EXPECT_NE(WhyNotDialable(bad), std::nullopt) << bad;
    }
}

TEST(SendfaxReply, QueuedJobsAndFailures) {
    const std::string queued = "request id is 1 (group id 1) for host 127.0.0.1 (2 files)\n"
                               "request id is 23 (group id 22) for host 127.0.0.1 (2 files)\n";
    const auto faxes = QueuedFaxes(queued);
    // Fatal on a wrong count, because the next lines index into the result. The second line has
    // different job and group ids, 23 and 22, so mixing them up would show.
    ASSERT_EQ(faxes.size(), 2u);
    EXPECT_EQ(faxes[1].jobId, "23");
    EXPECT_EQ(faxes[1].groupId, "22");
    EXPECT_FALSE(ServerUnavailable(queued));

    const std::string refused = "request id is 1 (group id 1) for host 127.0.0.1 (1 file)\n"
                                "500 1111\": Command not recognized.\n";
    // One run can queue a job and fail on a later one: the job already queued is still reported,
    // and the refusal does not count as the server being unavailable.
    EXPECT_EQ(QueuedFaxes(refused).size(), 1u);
    EXPECT_FALSE(ServerUnavailable(refused));
    // The request line is passed over, and the failure text comes without its line break.
    EXPECT_EQ(FailureText(refused), "500 1111\": Command not recognized.");
    EXPECT_EQ(NullDestination(refused), std::nullopt);
    // The text between the quotes is returned; without such a message the result is nullopt, as
    // just above.
    EXPECT_EQ(NullDestination("sendfax: Null destination for \"#\".\n"), "#");
    EXPECT_EQ(FailureText(""), "sendfax gave no reason");

    // Three ways of not getting through: no connection, no such host, and a 460 answer about the
    // scheduler. The last is a server's reply like the 500 above, yet it counts as unavailable and
    // not as a refusal.
    for (const char* down :
         {"Can not reach service 1 at host \"127.0.0.1\".\n",
          "Warning, getaddrinfo failed with -2: Name or service not known\n",
          "460 Failed to submit job 1: Unable to open scheduler FIFO: No such device or address.\n"}) {
        EXPECT_TRUE(ServerUnavailable(down)) << down;
        EXPECT_TRUE(QueuedFaxes(down).empty()) << down;
    }
    // faxstat's job list in our columns, as it writes it (CR LF after a job).
    const auto tagged = TaggedFaxes("HylaFAX scheduler on vm: Running\r\n\nJID|GID|JobTag|Number\n"
                                    "1|1|job-x-1|0301\r\n12|11|job-x-2|5|5 a\r\n|1|t|n\r\n");
    // The scheduler line, the column heading and the row with an empty job id are all dropped,
    // which leaves two.
    ASSERT_EQ(tagged.size(), 2u);
    EXPECT_EQ(tagged[0].jobId, "1");
    EXPECT_EQ(tagged[0].number, "0301");
    EXPECT_EQ(tagged[1].groupId, "11");
    EXPECT_EQ(tagged[1].tag, "job-x-2");
    // The number is the last column, so it takes the rest of the row, a further separator
    // included.
    EXPECT_EQ(tagged[1].number, "5|5 a");

    // faxstat's lists of both queues in the columns the fax service follows
    // faxes in: padded columns, the status last (it may hold the separator).
    const auto listed =
        ListedFaxes("HylaFAX scheduler on vm: Running\n\nJID|JobTag|State|Pages|Dials|Status\n"
                    "2|job-a-1 |W| 0:0 | 0:12|\r\n\nJID|JobTag|State|Pages|Dials|Status\n"
                    "1||F| 0:0 | 0:12|Job aborted by request\r\n"
                    "14|job-b-1|D| 3:3 | 1:12|\r\n"
                    "15|job-c-2|F| 1:3 | 7:12|Busy | twice\r\n"
                    "x||F| 0:0 | 0:12|\r\n16||FF| 0:0 | 0:12|\r\n17||F|0:0\r\n");
    // Four rows of seven remain: "x" is no job id, "FF" is more than one state letter, and row 17
    // ends before its last columns. The second heading, in the middle of the text, is skipped like
    // the first.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].jobId, "2");
    // The padding behind the tag is trimmed; in the next row an empty tag is kept as empty and
    // does not cost the row.
    EXPECT_EQ(listed[0].tag, "job-a-1");
    EXPECT_EQ(listed[1].tag, "");
    EXPECT_EQ(listed[3].tag, "job-c-2");
    EXPECT_EQ(listed[0].state, 'W');
    EXPECT_EQ(listed[0].status, "");
    EXPECT_EQ(listed[1].status, "Job aborted by request");
    EXPECT_EQ(listed[2].pages, "3:3");
    EXPECT_EQ(listed[2].dials, "1:12");
    EXPECT_EQ(listed[3].status, "Busy | twice");
    EXPECT_FALSE(IsFinalFaxState('W'));
    EXPECT_TRUE(IsFinalFaxState('D'));
    EXPECT_TRUE(IsFinalFaxState('F'));

    // A line that only looks like one is not a job.
    EXPECT_TRUE(QueuedFaxes("request id is (group id 3)\nxrequest id is 4 (group id 4)\n").empty());
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

// What the server quoted of the commands it refused for good, as hfaxd's
// answers read.
TEST(SendfaxReply, PermanentRefusalsQuoteTheCommand) {
    struct Case {
        const char* output;
        std::vector<std::string> quoted;
    };
    // The first answer has just a closing quote and still gives the text before it. The 504 answer
    // and the login failure give nothing, though the latter holds both a 500 and a quoted command.
    // A bare "500 " gives one empty text, which is not the same as no text.
    const Case cases[] = {
        {"500 1111111111\": Command not recognized.\n", {"1111111111"}},
        {"500 'JPARM LASTTIME 1000000': Syntax error, bad time\n", {"JPARM LASTTIME 1000000"}},
        {"request id is 12 (group id 12) for host localhost (1 file)\n504 Cannot submit job 13; null or "
         "missing "
         "DIALSTRING parameter.\n",
         {}},
        {"Password:Login failed: 500 'PASS ': Syntax error, expecting password.\n", {}},
        {"500 \n", {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PermanentlyRefusedTexts(c.output), c.quoted) << c.output;
    }
}

// A job's progress as NorvikUI's window tells it, from the record the fax
// service keeps in the job's folder.
TEST(FaxJobProgressTest, TheRecordToldForPeople) {
    // One job folder as the service might leave it, and the sentence expected for it.
    struct Case {
        const char* folder; // "Outbox", "Done" or "" (no folder)
        const char* jobName;
        const char* record; // nullptr: no record yet
        std::size_t destinations;
        const char* told;
    };
    // A later line for a place replaces its earlier state, so "queued" and then "ended sent" reads
    // "sent". Destinations without a counted line are told as waiting in Outbox: 3 destinations
    // with 1 queued give "1 queued, 2 waiting". In Done they are not mentioned. A job of one
    // destination is told without a number. The parts come in a fixed order and not in that of the
    // record: in the case with four destinations "sent" comes first though its line is last.
    const Case cases[] = {
        {"", "job-1", nullptr, 1, ""},
        {"Outbox", "job-1", nullptr, 2, "waiting for the fax service"},
        {"Outbox", "job-1", "1\tcalling\tnorvik-job-1-1\t1,2\n", 2, "waiting for the fax service"},
        {"Outbox", "job-1", "1\tqueued\t0301\t7\t7\n", 3, "1 queued, 2 waiting"},
        {"Done", "job-1", "1\tqueued\t0301\t7\t7\n", 1, "queued"},
        {"Done", "job-1", "1\trefused\t\tNull destination\n", 1, "refused"},
        {"Done", "job-1", "1\tqueued\t0301\t7\t7\n2\trefused\t#\tNull destination\n", 2,
         "1 queued, 1 refused"},
        {"Done", "job-1", "torn line\n2\tqueued\t0302\t8\t8\n1\tqueued\t0301\t9\t9\n", 2, "2 queued"},
        {"Done", "../Done/job-1", "1\tqueued\t0301\t7\t7\n", 1, ""},
        {"Done", "job-1", "1\tqueued\t0301\t7\t7\n1\tended\tsent\t(HylaFAX job 7: 1 of 12 dials)\n", 1,
         "sent"},
        {"Done", "job-1",
         "1\tqueued\t0301\t7\t7\n2\tqueued\t0302\t8\t8\n3\tqueued\t0303\t9\t9\n4\trefused\t#\tNull\n"
         "2\tended\tfailed\tBusy signal detected\n3\tended\tunknown\tHylaFAX lists its job 9 no more\n"
         "1\tended\tsent\t(HylaFAX job 7)\n",
         4, "1 sent, 1 failed, 1 gone from HylaFAX, 1 refused"},
        // Expired and uncertain ones, beside queued lines with their server
        // and tag, and the service's marks, which count for nothing here.
        {"Done", "job-1",
         "1\tcalling\tjob-1-1\t1,2,3\thost:4559\n-\tcut\tjob-1-1\n1\tqueued\t0301\t7\t7\thost:4559\tjob-1-1\n"
         "2\tuncertain\t0302\tthe service ended while sendfax ran\n3\texpired\t0303\tits kill time passed\n"
         "-\ttold\twaiting\n-\tunqueued\tjob-1-1\n",
         3, "1 queued, 1 expired, 1 may have been sent"},
        {"Outbox", "job-1", "1\texpired\t0301\tits kill time passed\n", 2, "1 expired, 1 waiting"},
        // An end without its queued line counts for nothing.
        {"Done", "job-1", "1\tqueued\t0301\t7\t7\n2\tended\tsent\t(HylaFAX job 8)\n", 2, "1 queued"},
        // A place is digits alone: a line cut off and run into other text,
        // or a sign, names no place (not the one its first digits make).
        {"Done", "job-1", "2|junk\tqueued\t0302\t8\t8\n-1\trefused\t#\tNull\n1\tqueued\t0301\t7\t7\n", 3,
         "1 queued"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no record of an earlier case can be read by mistake.
        test::TempDir dir;
        // The space, percent sign, quotes and non-ASCII letter check that the path is used as it
        // stands. It ends in a slash because the folder name is appended directly.
        const std::string base = dir / "norvik 100% \"\xC3\xA4\"/";
        if (*c.folder != '\0') {
            // The folder is called job-1 in every case, also in the one that asks for
            // "../Done/job-1". That name must give an empty text even though a record exists in
            // Done.
            const std::string folder = base + c.folder + "/job-1";
            std::filesystem::create_directories(folder);
            // Without a record the folder exists but submissions.tsv does not, which is how a job
            // that was not yet taken up looks.
            if (c.record) {
                test::WriteFileBytes(folder + "/submissions.tsv", c.record);
            }
        }
        EXPECT_EQ(DescribeFaxJobProgress(ReadFaxJobProgress(base, c.jobName), c.destinations), c.told)
            << c.folder << " " << (c.record ? c.record : "(none)");
    }
}

} // namespace
} // namespace orvane
