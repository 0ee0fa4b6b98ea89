// norvik-faxd against a HylaFAX server that asks its user for a password,
// which the service finds in a real Secret Service (a keyring daemon of the
// test's own on a private session bus; see run_in_private_session.sh).
#include "faxservice/hylafax_login.h"
#include "faxservice/job_submissions.h"
#include "legacy/fax_job_folder.h"
#include "platform/process_runner.h"
#include "tests/faxservice/private_hylafax.h"
#include "tests/settings/keyring_session.h"
#include "tests/support/build_paths.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::One;
using test::PrivateHylafax;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The limit holds for one program run, not for a whole test: each RunBounded call starts with the
// full two minutes.
constexpr std::chrono::milliseconds kProgramLimit = std::chrono::minutes(2);
constexpr int kBusCallMilliseconds = 10000;
// Quotes, a backslash, '%', '$', ':' and a non-ASCII letter: hfaxd takes
// them all (a blank it does not: the PASS command's syntax ends there).
const std::string kPassword = "pa$$w:rd%\xC3\xA9\"q\\x'";
// Neither password contains the other, so finding one in a log or folder says which of the two
// leaked.
const std::string kWrongPassword = "wrong-Pa55word";
const std::string kFaxUser = "jane";

// What a program said on both streams, and how it ended.
struct Said {
    int exitCode = -1;
    std::string text;
};

// Runs one program to its end and hands back its exit code with the captured text. Without `input`
// the program gets a null stdin; with it, even an empty string, it gets a text stream. That is how
// --store-password is fed its password, which therefore never appears on a command line.
Said RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                const std::optional<std::string>& input = std::nullopt) {
    ProcessOptions options{input ? StreamMode::Text : StreamMode::Null, StreamMode::Capture,
                           StreamMode::Capture, environment};
    // Only StreamMode::Text has a use for this; with no input the empty string goes along with
    // StreamMode::Null.
    options.inputText = input.value_or("");
    options.timeLimit = kProgramLimit;
    const ProcessOutcome outcome = RunProcessAndWait(argv, options);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void. After a failure here the caller still gets a result and has to check exitCode itself.
    EXPECT_TRUE(outcome.started) << argv.front() << " cannot be started";
    EXPECT_FALSE(outcome.timedOut) << argv.front() << " did not end within " << kProgramLimit.count()
                                   << " ms";
    return {outcome.exitCode, outcome.captured};
}

// Locks the keyring that PrivateKeyring unlocked, as the desktop does after
// a while or on the user's word; "" once it is locked, else why not.
std::string LockTheLoginKeyring() {
    // GLib requires the error pointer to be null before the call. It is filled only on failure,
    // and the message is copied into a std::string before g_clear_error frees it.
    GError* error = nullptr;
    // The connection is made by the test process itself, so it goes to the session bus of the
    // test's own environment. The reference returned is ours and is given back after the call.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        const std::string why = error ? error->message : "no session bus";
        g_clear_error(&error);
        return why;
    }
    // The `^ao` format reads a C array of strings up to its null entry and turns it into an array
    // of object paths, so the closing nullptr must stay.
    const char* collections[] = {"/org/freedesktop/secrets/collection/login", nullptr};
    // The call takes over the floating variant from g_variant_new, so the arguments need no unref.
    // The reply must have the type (aoo), an array of object paths and one more path; any other
    // type comes back as an error and a null reply.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(^ao)", collections), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE,
        kBusCallMilliseconds, nullptr, &error);
    // Released before the reply is looked at, so that the failing and the succeeding path both
    // give the reference back.
    g_object_unref(bus);
    if (!reply) {
        const std::string why = error ? error->message : "no answer";
        g_clear_error(&error);
        return why;
    }
    g_variant_unref(reply);
    return "";
}

// Every byte of every file under `folder`, for looking for a password.
std::string AllBytesUnder(const std::string& folder) {
    std::string bytes;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // The newline keeps the end of one file and the start of the next from joining into a
            // false match, as neither password contains a newline.
            bytes += ReadFileBytes(entry.path()) + "\n";
        }
    }
    return bytes;
}

// What the client programs wrote when a login failed (tools/hylafax-notes.md).
TEST(HylafaxLoginOutput, OnlyALoginRefusedForGoodIsARefusal) {
    // A refusal needs a complete three-digit reply code starting with 5 after "Login failed: ".
    // 530 and 500 count; 421 is a passing condition, a lone "5" is cut short and "53x" is no
    // number. Output without a failed login, such as a request id or an unreachable host, is no
    // refusal either.
    const struct {
        const char* output;
        bool refused;
    } cases[] = {
        {"Password:Login failed: 530 Login incorrect.\n", true},
        {"\nPassword:Login failed: 500 'PASS ': Syntax error, expecting password.\n", true},
        {"Login failed: 421 Service not available, closing control connection.\n", false},
        {"Login failed: 5", false},
        {"Login failed: 53x Login incorrect.\n", false},
        {"request id is 1 (group id 1) for host 127.0.0.1 (1 file)\n", false},
        {"Can not reach service 1 at host \"127.0.0.1\".\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoginRefused(c.output), c.refused) << c.output;
    }
}

// Two ways of hiding are checked. Text echoed after 'PASS is masked even when the password passed
// in is empty: in 'PASS it's me' the mask runs past the inner quote to the last one on that line,
// leaving 'x' on the next line alone, and without a closing quote it runs to the end. Elsewhere
// each occurrence of the known password is replaced, and an empty password must not match
// everywhere.
TEST(HylafaxLoginOutput, APasswordNeverReachesTheLog) {
    const struct {
        const char* output;
        const char* password;
        const char* shown;
    } cases[] = {
        {"Password:Login failed: 500 'PASS two words': Syntax error, expecting <CRLF>.\n", "two words",
         "Password:Login failed: 500 'PASS (password not shown)': Syntax error, expecting <CRLF>.\n"},
        {"Password:Login failed: 500 'PASS it's me': Syntax error, expecting <CRLF>.\nnext line 'x'\n", "",
         "Password:Login failed: 500 'PASS (password not shown)': Syntax error, expecting <CRLF>.\nnext line "
         "'x'\n"},
        {"500 'PASS unterminated", "", "500 'PASS (password not shown)"},
        {"echoed s3cret and s3cret\n", "s3cret", "echoed (password not shown) and (password not shown)\n"},
        {"Password:Login failed: 530 Login incorrect.\n", "s3cret",
         "Password:Login failed: 530 Login incorrect.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutPassword(c.output, c.password), c.shown) << c.output;
    }
}

// Gives each test its own folder, service home and HylaFAX server, and the documents from which
// SendJob makes a job. The tests create the keyring themselves and start the server only where
// they need it.
class HylafaxLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVANE_REQUIRE(geteuid() == 0, "a private HylaFAX server needs root");
        // HylaFAX's daemons work as the fax user, who must reach the spool.
        chmod(dir.path().c_str(), 0711);
        fs::create_directories(base);
        WriteFileBytes(dir / "cover.ps", "%!PS-Adobe-3.0\n% the cover page\nshowpage\n");
        WriteFileBytes(dir / "letter.ps", "%!PS-Adobe-3.0\n% the letter\nshowpage\n");
        // The two numbers in FaxNumbers are what later checks count on: "2 of 2" or "0 of 2" in
        // the outcome, entries 1 for 0301 and 2 for 0302, and two more jobs in the queue.
        WriteFileBytes(dir / "settings.ini",
                       "[Setting]\nCoverPage=Include\nSubject=Invoice 42\nSendSingleFax=1\n"
                       "SendIndividually=0\nSchSendImm=1\nScheduleTrue=0\n"
                       "FaxNumbers=0301;0302\n");
    }

    // Writes a fresh job folder under `base` and returns its path, without starting the service.
    // The last part of that path matters later: it names the folder under Done/ and goes into the
    // hand-written submissions record.
    std::string SendJob() {
        const FaxJobFolderResult job =
            WriteFaxJobFolder(base, {dir / "settings.ini", dir / "cover.ps", {dir / "letter.ps"}});
        EXPECT_EQ(job.error, "");
        return job.folder;
    }

    // Storing a password and running the service must both use this with the same host, since the
    // password is kept under the host and user attributes. A different host means a different
    // entry in the keyring.
    std::vector<std::string> ServiceEnvironment(const std::string& host) const {
        return {"NORVIK_HOME=" + base, "NORVIK_FAX_HOST=" + host, "NORVIK_FAX_USER=" + kFaxUser};
    }

    // Must be declared first: `base` and `hylafax` are built from it, and members are destroyed in
    // reverse order, so the server object goes before the folder its spool lies in.
    TempDir dir;
    // The quotes, blanks, percent sign and non-ASCII letter make each run pass through paths that
    // careless quoting or formatting would break. The closing slash is needed, as "Done/" is
    // appended directly.
    const std::string base = dir / "norvik \"base\" 100% \xC3\xA9/";
    PrivateHylafax hylafax{dir / "hylafax spool"};
};

// HylaFAX's protocol carries the password in clear: the service says so in
// its log when it starts with one stored for a server off this machine, and
// only then.
TEST_F(HylafaxLoginTest, APasswordForAServerElsewhereIsToldToTravelInClear) {
    test::PrivateKeyring keyring;
    ASSERT_EQ(keyring.failure(), "");
    const struct {
        const char* host;
        bool stored;
        bool warned;
    } cases[] = {
        {"192.0.2.7:4559", true, true},
        {"faxserver.example", true, true},
        {"jane@[2001:db8::7]:4559", true, true},
        {"192.0.2.8:4559", false, false},
        {"localhost:4559", true, false},
        {"127.0.0.1", true, false},
        {"[::1]:4559", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // ASSERT ends the test here, because a row whose password was not stored would say nothing
        // about the warning.
        if (c.stored) {
            const Said stored = RunBounded({test::kNorvikFaxd, "--store-password"},
                                           ServiceEnvironment(c.host), kPassword + "\n");
            ASSERT_EQ(stored.exitCode, 0) << stored.text;
        }
        // No job waits: --once only starts, looks and ends.
        const Said service = RunBounded({test::kNorvikFaxd, "--once"}, ServiceEnvironment(c.host));
        EXPECT_EQ(service.exitCode, 0) << service.text;
        // The host stands in the warning exactly as configured, including a leading "jane@" and
        // the brackets and port of an IPv6 address.
        const std::string warning =
            std::string("norvik-faxd: the HylaFAX login to ") + c.host +
            " sends its password in clear, as HylaFAX's protocol does: reach that server "
            "through an SSH tunnel or a VPN\n";
        EXPECT_EQ(service.text.find(warning) != std::string::npos, c.warned) << service.text;
        EXPECT_EQ(service.text.find(kPassword), std::string::npos) << "the password in the log";
    }
}

// Each row stores or clears a password, writes a job, runs the service once and then checks the
// job's folder, the log and the server's queue. Server and keyring are shared by the rows, so
// their order matters.
TEST_F(HylafaxLoginTest, AServerAskingForAPasswordGetsTheStoredOneAndAWrongOneRefusesTheJob) {
    test::PrivateKeyring keyring;
    ASSERT_EQ(keyring.failure(), "");
    const std::string host = hylafax.StartRequiringPassword(kFaxUser, kPassword);
    ASSERT_FALSE(host.empty());
    // Names and values alternate, as secret-tool expects them on its command line. They must be
    // the attributes under which the service files the password, or lookup and clear would miss
    // it.
    const std::vector<std::string> attributes = {"service", "hylafax", "host", host, "user", kFaxUser};

    // Queued and Refused are both final, and the job moves to Done/. Waits leaves it in its own
    // folder, with no number recorded as queued or refused, so that a later run can still send it.
    enum class End { Queued, Refused, Waits };
    struct Case {
        const char* what;
        std::optional<std::string> stored; // nullopt: none is stored
        std::vector<std::string> environment;
        End end;
        std::string reason;      // of a refusal or the wait, in the outcome and the log
        bool unanswered = false; // the record holds a call whose answer was never recorded
        bool locked = false;     // the keyring is locked once the password is stored
    };
    // Reasons of refusals are given whole and are compared up to the end of the line. Those of
    // waiting jobs are only beginnings, some ending at an open bracket or a semicolon, because
    // they are searched for as part of a longer text.
    const Case cases[] = {
        {"the stored password", kPassword, {}, End::Queued, ""},
        {"a wrong password",
         kWrongPassword,
         {},
         End::Refused,
         "the HylaFAX server " + host +
             " did not accept the login of user jane (the password stored for it is wrong; store the right "
             "one with norvik-faxd --store-password)"},
        {"no password stored",
         std::nullopt,
         {},
         End::Refused,
         "the HylaFAX server " + host +
             " did not accept the login of user jane (it asks for a password and none is stored; store it "
             "with norvik-faxd --store-password)"},
        // faxstat ends well when its login fails, listing nothing: that must
        // not pass for "the call queued nothing".
        {"a wrong password while a call's answer is unknown",
         kWrongPassword,
         {},
         End::Waits,
         "HylaFAX's queue cannot be read: the HylaFAX server " + host +
             " did not accept the login of user jane (the password stored for it is wrong",
         true},
        {"a Secret Service that cannot be asked",
         kPassword,
         {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"},
         End::Waits,
         "Waiting: the HylaFAX server " + host +
             " did not accept the login of user jane without a password: the Secret Service cannot be asked "
             "("},
        // Last: nothing can be stored in a locked keyring without a person to unlock it.
        {"a locked keyring",
         kPassword,
         {},
         End::Waits,
         "Waiting: the HylaFAX server " + host +
             " did not accept the login of user jane without a password: the keyring that holds it is "
             "locked;",
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) {
            // Runs without the row's extra environment, so in the row with the unreachable bus the
            // password is stored properly and only the service fails to ask for it.
            const Said stored = RunBounded({test::kNorvikFaxd, "--store-password"}, ServiceEnvironment(host),
                                           *c.stored + "\n");
            EXPECT_EQ(stored.exitCode, 0) << stored.text;
            EXPECT_NE(stored.text.find("under the attributes service hylafax host " + host + " user jane"),
                      std::string::npos)
                << stored.text;
            std::vector<std::string> lookup = {"/usr/bin/secret-tool", "lookup"};
            lookup.insert(lookup.end(), attributes.begin(), attributes.end());
            // The exact comparison also shows that the newline ending the input was not stored as
            // part of the password.
            EXPECT_EQ(RunBounded(lookup, {}).text, *c.stored) << "secret-tool finds it by the attributes";
            if (c.locked) {
                // Has to come after the lookup above, which needs to read the password from the
                // unlocked keyring.
                EXPECT_EQ(LockTheLoginKeyring(), "");
            }
        } else {
            // The row before left its wrong password under these attributes; unless it is removed,
            // the service would find that one and give the other reason.
            std::vector<std::string> clear = {"/usr/bin/secret-tool", "clear"};
            clear.insert(clear.end(), attributes.begin(), attributes.end());
            EXPECT_EQ(RunBounded(clear, {}).exitCode, 0);
        }
        // Jobs queued by an earlier row are still counted by the server, so each row compares with
        // the size before its own run instead of with zero.
        const std::size_t queuedBefore = hylafax.Queue().size();
        const std::string job = SendJob();
        if (c.unanswered) {
            // Written before the service starts, so that it finds a call begun but never answered.
            // For a job folder named X the line reads 1, calling, X-1 and 1,2, separated by tabs.
            // The service then has to read HylaFAX's queue before it may decide anything about
            // these numbers.
            WriteFileBytes(job + "/" + kSubmissionsFileName,
                           "1\tcalling\t" + fs::path(job).filename().string() + "-1\t1,2\n");
        }
        std::vector<std::string> environment = ServiceEnvironment(host);
        // Added after the common settings and for this one run only; most rows add nothing.
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const Said service = RunBounded({test::kNorvikFaxd, "--once"}, environment);
        // A refused or waiting job is no failure of the service itself: it ends with 0 in each
        // row.
        EXPECT_EQ(service.exitCode, 0) << service.text;

        const std::string done = base + "Done/" + fs::path(job).filename().string();
        // The place already tells the ends apart: a job that should wait but was moved to Done/
        // fails the check below, and so does a finished one left behind.
        const std::string folder = c.end == End::Waits ? job : done;
        // Fatal, since the reads below and the directory walk in AllBytesUnder need the folder to
        // exist.
        ASSERT_TRUE(fs::exists(folder)) << service.text;
        const std::string outcome = ReadFileBytes(folder + "/outcome.txt");
        const std::string record = ReadFileBytes(folder + "/" + kSubmissionsFileName);
        if (c.end == End::Queued) {
            EXPECT_NE(outcome.find("2 of 2 fax numbers queued"), std::string::npos) << outcome;
            // One queue entry for each fax number, so two more than before.
            const auto queue = hylafax.Queue(queuedBefore + 2);
            ASSERT_EQ(queue.size(), queuedBefore + 2) << outcome << service.text;
            for (const auto& [id, file] : queue) {
                EXPECT_EQ(One(file, "owner"), "jane") << "job " << id << " was submitted as the user";
            }
        } else if (c.end == End::Refused) {
            EXPECT_NE(outcome.find("0 of 2 fax numbers queued"), std::string::npos) << outcome;
            // Both numbers must carry the full reason, although one failed login decided for them
            // together. The newline at the end rules out any text added after it.
            EXPECT_NE(outcome.find("1. 0301: refused: " + c.reason + "\n"), std::string::npos) << outcome;
            EXPECT_NE(outcome.find("2. 0302: refused: " + c.reason + "\n"), std::string::npos) << outcome;
            EXPECT_NE(record.find("2\trefused\t0302\t" + c.reason + "\n"), std::string::npos) << record;
            EXPECT_EQ(hylafax.Queue().size(), queuedBefore) << "nothing was queued";
        } else {
            // With an unanswered call the reason is looked for only in the service's log, not in
            // outcome.txt.
            if (!c.unanswered) {
                EXPECT_NE(outcome.find(c.reason), std::string::npos) << outcome;
            }
            EXPECT_NE(service.text.find(c.reason), std::string::npos) << service.text;
            // Neither word may stand in the record while the job waits: an entry of either kind
            // would settle a number whose fate is still open. The "calling" line written above is
            // allowed to remain.
            EXPECT_EQ(record.find("\tqueued\t"), std::string::npos) << record;
            EXPECT_EQ(record.find("refused"), std::string::npos) << record;
            EXPECT_EQ(hylafax.Queue().size(), queuedBefore) << "nothing was queued";
        }
        // Both passwords are searched for whatever the row stored, in the files of the job and in
        // all that the service printed on either stream.
        for (const std::string& password : {kPassword, kWrongPassword}) {
            EXPECT_EQ(AllBytesUnder(folder).find(password), std::string::npos)
                << "a password in the job folder";
            EXPECT_EQ(service.text.find(password), std::string::npos) << "a password in the log";
        }
        // A job that waits would be tried first in the next row's round.
        fs::remove_all(job);
    }
}

} // namespace
} // namespace orvane
