// Print jobs written into a user's spool folder as the CUPS backend writes
// them (as root), for the machine's real "nobody" account.

#include "printing/job_spool.h"
#include "printing/spooled_jobs.h"
#include "tests/support/required_condition.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Only the name is fixed. The numeric id behind it differs between machines, so SetUp looks it up
// and the paths are built from that id.
constexpr const char* kUser = "nobody";

// Every entry below the folder, links not followed, relative to it.
std::vector<std::string> EverythingBelow(const std::string& folder) {
    // Folders count as entries too, so a spool root with one user folder and one job gives three:
    // the folder, its .info and its .ps.
    std::vector<std::string> entries;
    // This form of the iterator throws if the folder can't be opened, so a caller has to be sure
    // that the folder exists.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries.push_back(fs::relative(entry.path(), folder).string());
    }
    // Directory iteration has no defined order; sorting lets tests compare the result with a fixed
    // list.
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct OwnerAndMode {
    uid_t uid;
    mode_t mode;
};

// Uses lstat, so a link is described itself rather than its target. The mask drops the file type
// bits but keeps setuid, setgid and sticky, so comparing with 0700 also fails if one of those is
// set.
OwnerAndMode Stat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_mode & 07777};
}

class JobSpoolTest : public ::testing::Test {
protected:
    // Only the spool root is made here. The user's folder is left out, so a first successful job
    // shows that spooling creates it.
    JobSpoolTest() { fs::create_directory(root); }

    void SetUp() override {
        ORVANE_REQUIRE(geteuid() == 0, "the backend runs as root; these tests hand files to another user");
        // getpwnam returns a pointer into storage that later account lookups may overwrite, so the
        // id is copied out below and the pointer isn't kept.
        const passwd* account = getpwnam(kUser);
        ASSERT_NE(account, nullptr) << "the machine has no user " << kUser;
        uid = account->pw_uid;
        // The folder is named by numeric id, not by user name: for an id of 65534 it is root +
        // "/65534".
        userFolder = root + "/" + std::to_string(uid);
        WriteFileBytes(document, kDocument);
    }

    // Opens the input afresh for each call, so reading starts at the first byte even when a test
    // spools the same document twice. The descriptor is closed here, after the outcome is known.
    SpoolOutcome Spool(SpoolRequest request, const std::string& input) {
        const int fd = open(input.c_str(), O_RDONLY);
        const SpoolOutcome outcome = SpoolJobForUser(request, fd);
        close(fd);
        return outcome;
    }

    // A valid request that tests change one field at a time. The values are given by position, so
    // they have to follow the field order of SpoolRequest.
    SpoolRequest Request() const {
        return {root, kUser, "42", "lumioui", "application/postscript", "Quarterly report", ""};
    }

    static constexpr const char* kDocument = "%!PS\n(hello) show showpage\n";
    // Has to stay declared before root and document: members are initialised in declaration order,
    // and both paths are built from it.
    TempDir dir;
    std::string root = dir / "spool";
    std::string document = dir / "job.ps";
    uid_t uid = 0;
    std::string userFolder;
};

TEST_F(JobSpoolTest, TheJobReachesTheUsersOwnFolderOnlyTheUserCanRead) {
    const SpoolOutcome outcome = Spool(Request(), document);
    ASSERT_TRUE(outcome.delivered) << outcome.error;
    EXPECT_EQ(outcome.dataPath, userFolder + "/42-lumioui.ps");
    EXPECT_EQ(outcome.infoPath, userFolder + "/42-lumioui.info");
    EXPECT_EQ(ReadFileBytes(outcome.dataPath), kDocument);
    // Compares the whole file, so the order of the lines is fixed and a request without a job UUID
    // must not add a line for one.
    EXPECT_EQ(ReadFileBytes(outcome.infoPath),
              std::string("program=lumioui\ncontent-type=application/postscript\nuser=") + kUser +
                  "\ntitle=Quarterly report\n");
    EXPECT_EQ(Stat(userFolder).uid, uid);
    EXPECT_EQ(Stat(userFolder).mode, 0700u);
    for (const auto& file : {outcome.dataPath, outcome.infoPath}) {
        EXPECT_EQ(Stat(file).uid, uid) << file;
        EXPECT_EQ(Stat(file).mode, 0600u) << file;
    }
    // The exact list also shows that no temporary file stays behind after delivery.
    EXPECT_EQ(EverythingBelow(root),
              (std::vector<std::string>{std::to_string(uid), std::to_string(uid) + "/42-lumioui.info",
                                        std::to_string(uid) + "/42-lumioui.ps"}));
    // A second job joins the same folder.
    SpoolRequest second = Request();
    second.jobId = "43";
    second.program = "norvikui";
    ASSERT_TRUE(Spool(second, document).delivered);
    // Two jobs with two files each.
    EXPECT_EQ(EverythingBelow(userFolder).size(), 4u);
}

TEST_F(JobSpoolTest, TitlesOfAnyBytesStayOnTheirLineAndNeverBecomePaths) {
    // The title with high bytes is given its length: two bytes, the seven of " bytes " and the
    // final \x01 make 10.
    const std::string titles[] = {
        "../../etc/passwd",
        "/",
        "a \"quoted\" title",
        "two\nlines\r\n",
        std::string(10000, 'x'),
        "%s%n%%",
        std::string("\xff\xfe bytes \x01", 10),
        "back\\slash\\n",
    };
    // Each title gets its own job id, counting from 100, so no file name repeats and the total at
    // the end can be worked out.
    int job = 100;
    for (const auto& title : titles) {
        SpoolRequest request = Request();
        request.jobId = std::to_string(job++);
        request.title = title;
        const SpoolOutcome outcome = Spool(request, document);
        ASSERT_TRUE(outcome.delivered) << outcome.error;
        const std::string info = ReadFileBytes(outcome.infoPath);
        // One line break for each of program, content-type, user and title. A raw "two\nlines\r\n"
        // would bring two more and make 6.
        EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 4) << title;
        // Skips the six characters of "title=". The title is the last line, so the rest of the
        // file is the stored title and its closing line break, which is cut off before unescaping.
        const std::string stored = info.substr(info.find("title=") + 6);
        EXPECT_EQ(UnescapeInfoValue(stored.substr(0, stored.size() - 1)), title);
    }
    // The user's folder plus two files for each of the eight titles: 17 entries.
    EXPECT_EQ(EverythingBelow(root).size(), 1u + 2 * std::size(titles))
        << "nothing outside the user's folder";
}

TEST_F(JobSpoolTest, HostileUsersJobIdsAndProgramsAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* what;
        std::string user;
        std::string jobId;
        std::string program;
    };
    // Each case spoils one field and keeps the other two valid, so a refusal can only come from
    // that field. The user with a NUL needs its explicit length of 8; without it the string would
    // end at "nobody" and be a valid name.
    const Case cases[] = {
        {"a path for a user", "../nobody", "42", "lumioui"},
        {"a user with a slash", "nobody/..", "42", "lumioui"},
        {"an unknown user", "no such user", "42", "lumioui"},
        {"an empty user", "", "42", "lumioui"},
        {"a user with a line break", "nobody\n", "42", "lumioui"},
        {"a user with a NUL", std::string("nobody\0x", 8), "42", "lumioui"},
        {"a path for a job id", "nobody", "../1", "lumioui"},
        {"a job id with a blank", "nobody", "1 2", "lumioui"},
        {"a negative job id", "nobody", "-1", "lumioui"},
        {"an empty job id", "nobody", "", "lumioui"},
        {"a very long job id", "nobody", std::string(19, '9'), "lumioui"},
        {"another program", "nobody", "42", "sh"},
        {"a path for a program", "nobody", "42", "../lumioui"},
    };
    for (const auto& c : cases) {
        SpoolRequest request = Request();
        request.userName = c.user;
        request.jobId = c.jobId;
        request.program = c.program;
        const SpoolOutcome outcome = Spool(request, document);
        EXPECT_FALSE(outcome.delivered) << c.what;
        EXPECT_FALSE(outcome.error.empty()) << c.what;
        // Not even the user's folder may appear. This also leaves the root empty for the next
        // case.
        EXPECT_TRUE(EverythingBelow(root).empty()) << c.what;
    }
}

TEST_F(JobSpoolTest, AUserFolderThatIsNotExactlyTheUsersOwnIsNeverWrittenThrough) {
    const std::string elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // The cases differ in what is wrong: the type of the entry, its owner, or only its mode. Root
    // runs the test, so a folder that is merely created belongs to root.
    const Case cases[] = {
        {"a link to another folder", [&] { fs::create_directory_symlink(elsewhere, userFolder); }},
        {"a folder of root's", [&] { fs::create_directory(userFolder); }},
        {"the user's folder open to others",
         [&] {
             fs::create_directory(userFolder);
             // Hands over the folder but keeps its group (-1 means unchanged), so that the 0755
             // set next is what sets it apart from a proper user folder.
             ASSERT_EQ(chown(userFolder.c_str(), uid, static_cast<gid_t>(-1)), 0);
             chmod(userFolder.c_str(), 0755);
         }},
        {"a file in its place", [&] { WriteFileBytes(userFolder, "x"); }},
    };
    for (const auto& c : cases) {
        // Clears what the previous case planted. For a link this removes the link and not its
        // target, and a path that doesn't exist is no error, as in the first case.
        fs::remove_all(userFolder);
        c.plant();
        const SpoolOutcome outcome = Spool(Request(), document);
        EXPECT_FALSE(outcome.delivered) << c.what;
        EXPECT_TRUE(EverythingBelow(elsewhere).empty()) << c.what;
        // The planted entry itself is the one. The listing doesn't descend through a planted link,
        // which is why the target folder is checked separately above.
        EXPECT_EQ(EverythingBelow(root).size(), 1u) << c.what << ": only what was planted";
    }
}

// Opening a folder read-only succeeds and only reading it fails, so the failure comes after
// spooling has begun.
TEST_F(JobSpoolTest, AJobThatCannotBeReadWholeLeavesNothingBehind) {
    // A folder for the job's input: every read fails.
    const SpoolOutcome outcome = Spool(Request(), dir.path());
    EXPECT_FALSE(outcome.delivered);
    // The user's folder may stay, but no partial document, info file or temporary file in it.
    EXPECT_EQ(EverythingBelow(root), std::vector<std::string>{std::to_string(uid)});
}

TEST_F(JobSpoolTest, ARepeatedJobIdNeverReplacesAWaitingJobOrADocumentStillInUse) {
    // CUPS's job ids start again after its state was reset: the same id
    // arrives while earlier jobs of it wait, are being started, or are open.
    const std::string documents[] = {"%!PS first\n", "%!PS second\n", "%!PS third\n", "%!PS fourth\n"};
    // Every call reuses the same input path and job id 42, so only the stored bytes tell the
    // copies apart.
    auto spoolDocument = [&](const std::string& bytes) {
        WriteFileBytes(document, bytes);
        return Spool(Request(), document);
    };
    const SpoolOutcome first = spoolDocument(documents[0]);
    ASSERT_TRUE(first.delivered) << first.error;
    const SpoolOutcome second = spoolDocument(documents[1]);
    ASSERT_TRUE(second.delivered) << second.error;
    // The first copy has no number and the next one gets "-2". Both files of a job carry the same
    // number, so they remain a pair.
    EXPECT_EQ(second.dataPath, userFolder + "/42-lumioui-2.ps");
    EXPECT_EQ(second.infoPath, userFolder + "/42-lumioui-2.info");

    // The agent claims the second and starts the first, whose document the
    // front-end still has open.
    fs::rename(userFolder + "/42-lumioui-2.info", userFolder + "/42-lumioui-2.claimed");
    // From here the first job has only its .ps left. That alone must keep the name taken, so the
    // next copy becomes "-3" and doesn't fall back to the plain name.
    fs::remove(userFolder + "/42-lumioui.info");
    const SpoolOutcome third = spoolDocument(documents[2]);
    ASSERT_TRUE(third.delivered) << third.error;
    EXPECT_EQ(third.dataPath, userFolder + "/42-lumioui-3.ps");
    // A planted entry under the next name is passed over, not replaced.
    fs::create_symlink("/etc/passwd", userFolder + "/42-lumioui-4.info");
    // Number 4 is taken by the link although no "-4.ps" exists, so a number counts as free only if
    // neither file of the pair is there.
    const SpoolOutcome fourth = spoolDocument(documents[3]);
    ASSERT_TRUE(fourth.delivered) << fourth.error;
    EXPECT_EQ(fourth.dataPath, userFolder + "/42-lumioui-5.ps");

    EXPECT_EQ(ReadFileBytes(userFolder + "/42-lumioui.ps"), documents[0]);
    EXPECT_EQ(ReadFileBytes(userFolder + "/42-lumioui-2.ps"), documents[1]);
    EXPECT_EQ(ReadFileBytes(userFolder + "/42-lumioui-3.ps"), documents[2]);
    EXPECT_EQ(ReadFileBytes(userFolder + "/42-lumioui-5.ps"), documents[3]);
    EXPECT_TRUE(fs::is_symlink(userFolder + "/42-lumioui-4.info"));
    // Passing over number 4 must not leave half a pair behind.
    EXPECT_FALSE(fs::exists(userFolder + "/42-lumioui-4.ps"));

    // The agent sees the waiting ones, oldest first, each with its own document.
    SpoolRequest later = Request();
    later.jobId = "43";
    ASSERT_TRUE(Spool(later, document).delivered);
    std::vector<std::string> waiting;
    // Left out are the first job, which has no .info any more, the second, which is claimed, and
    // the planted link.
    for (const SpooledJob& job : ListSpooledJobs(userFolder)) {
        waiting.push_back(fs::path(job.dataPath).filename());
    }
    EXPECT_EQ(waiting, (std::vector<std::string>{"42-lumioui-3.ps", "42-lumioui-5.ps", "43-lumioui.ps"}));
}

// CUPS printed a job again (its owner restarted it after a filter cut it
// short): the new copy replaces an earlier one of the same job that still
// waits, but never one the agent has claimed, one of another CUPS job that
// had the same number, or one that names no CUPS job.
TEST_F(JobSpoolTest, ARestartedJobReplacesItsEarlierCopyThatStillWaits) {
    constexpr const char* kUuid = "urn:uuid:5a1c0d2e-0000-4000-8000-000000000042";
    struct Case {
        const char* what;
        const char* earlierUuid;
        bool claimed;
        std::vector<std::string> left; // the user's folder after the new copy
    };
    // The expected names are in sorted order, as EverythingBelow returns them: '-' sorts before
    // '.', so "42-lumioui-2.info" comes before "42-lumioui.info".
    const Case cases[] = {
        {"the same job, waiting", kUuid, false, {"42-lumioui-2.info", "42-lumioui-2.ps"}},
        {"the same job, claimed",
         kUuid,
         true,
         {"42-lumioui-2.info", "42-lumioui-2.ps", "42-lumioui.claimed", "42-lumioui.ps"}},
        {"another job of that number",
         "urn:uuid:5a1c0d2e-0000-4000-8000-000000000099",
         false,
         {"42-lumioui-2.info", "42-lumioui-2.ps", "42-lumioui.info", "42-lumioui.ps"}},
        {"a copy naming no job",
         "",
         false,
         {"42-lumioui-2.info", "42-lumioui-2.ps", "42-lumioui.info", "42-lumioui.ps"}},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty slate, so the earlier copy always gets the name without a
        // number.
        fs::remove_all(userFolder);
        WriteFileBytes(document, "%!PS cut sh");
        SpoolRequest earlier = Request();
        earlier.jobUuid = c.earlierUuid;
        ASSERT_TRUE(Spool(earlier, document).delivered) << c.what;
        if (c.claimed) {
            // Renaming .info to .claimed stands in for the agent taking the job.
            fs::rename(userFolder + "/42-lumioui.info", userFolder + "/42-lumioui.claimed");
        }
        WriteFileBytes(document, kDocument);
        SpoolRequest again = Request();
        again.jobUuid = kUuid;
        const SpoolOutcome outcome = Spool(again, document);
        ASSERT_TRUE(outcome.delivered) << c.what << ": " << outcome.error;
        // The new copy is numbered 2 even where the earlier one is replaced: it never takes over
        // the earlier copy's name.
        EXPECT_EQ(outcome.dataPath, userFolder + "/42-lumioui-2.ps") << c.what;
        EXPECT_EQ(EverythingBelow(userFolder), c.left) << c.what;
        EXPECT_EQ(ReadFileBytes(outcome.dataPath), kDocument) << c.what;
        // The line breaks on both sides make this match a whole line, not a part of a longer
        // value.
        EXPECT_NE(ReadFileBytes(outcome.infoPath).find(std::string("\njob-uuid=") + kUuid + "\n"),
                  std::string::npos)
            << c.what;
    }
}

TEST_F(JobSpoolTest, AnEmptyDocumentIsNoJobButANoticeForTheUser) {
    WriteFileBytes(document, "");
    SpoolRequest request = Request();
    request.program = "norvikui";
    // The quotes, line break and percent sign have to come back unchanged from the notice below,
    // so notices need the same care with titles as info files.
    request.title = "Memo \"Q4\"\n100%";
    const SpoolOutcome outcome = Spool(request, document);
    EXPECT_FALSE(outcome.delivered);
    EXPECT_TRUE(outcome.documentEmpty);
    EXPECT_FALSE(outcome.retry);
    EXPECT_NE(outcome.error.find("empty"), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.noticePath, userFolder + "/42-norvikui.undelivered");
    // The notice takes the place of the job's files: neither a .ps nor an .info may remain.
    EXPECT_EQ(EverythingBelow(userFolder), std::vector<std::string>{"42-norvikui.undelivered"});
    EXPECT_EQ(Stat(outcome.noticePath).uid, uid);
    EXPECT_EQ(Stat(outcome.noticePath).mode, 0600u);

    const std::vector<UndeliveredJob> notices = ListUndeliveredJobs(userFolder);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].jobId, "42");
    EXPECT_EQ(notices[0].program, "norvikui");
    EXPECT_EQ(notices[0].title, "Memo \"Q4\"\n100%");
    EXPECT_EQ(notices[0].reason, "the document was empty: the print system passed on no page of it");
    EXPECT_EQ(notices[0].path, outcome.noticePath);
    // A notice lies in the same folder as waiting jobs but must not be listed as one.
    EXPECT_TRUE(ListSpooledJobs(userFolder).empty());
}

} // namespace
} // namespace orvane
