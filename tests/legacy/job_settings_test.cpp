/*
 * Checks that job settings survive the trip between a JobSettings struct and one ini file per
 * user: where that file lies, which defaults stand in for missing keys, how values are written and
 * what remains after a failed save. Many tests load or save and then compare the raw bytes on
 * disk, so a change in key order, spelling or line ends shows up here. The folder is chosen
 * through environment variables, which the tests point into a temporary directory.
 * GetSettingsFolder also creates that folder, so a test that plants a file by hand in the
 * fixture's base calls it first.
 */
#include "legacy/job_settings.h"
#include "tests/legacy/write_faults.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::FileExists;
using test::FileMode;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// A base folder with the characters paths really carry, not there yet.
const std::string kBaseFolderName = "Norvik \"base\" \xC3\xA4 100%/sub";

// The name is looked up in the password database by effective user id, so the expectation does not
// depend on variables such as USER or LOGNAME. For a login of bob the file is bobSetDat.Ini.
std::string ExpectedFileName() {
    return std::string(getpwuid(geteuid())->pw_name) + "SetDat.Ini";
}

// Byte for byte what saving untouched defaults must put in a new file. The order is part of the
// expectation, and a key with an empty value still gets its line, with nothing after the equals
// sign.
const std::string kFileOfTheDefaults = "[Setting]\n"
                                       "CoverPage=Include\n"
                                       "Receipient=\n"
                                       "Subject=\n"
                                       "Remarks=\n"
                                       "SendSingleFax=1\n"
                                       "SendIndividually=0\n"
                                       "FaxNumbers=\n"
                                       "AddressBook=Select from Address Book\n"
                                       "NotifyEmail=\n"
                                       "SchSendImm=1\n"
                                       "SchSendPost=0\n"
                                       "SchPostPonDate=\n"
                                       "SchPostPonTime=\n"
                                       "KeepTryingDay=0\n"
                                       "KeepTryingHour=00:00\n"
                                       "MaxDial=0\n"
                                       "ScheduleTrue=0\n";

// Members are initialised from top to bottom and build on each other: base needs dir, while home
// and file need base, so reordering them would read members not yet constructed. Googletest makes
// a new fixture for each test.
class JobSettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string base = dir / kBaseFolderName;
    // The variable ends in a slash and base does not, so comparing GetSettingsFolder with base
    // also proves that the trailing slash is dropped and is not doubled in the file path.
    ScopedEnv home{"NORVIK_HOME", base + "/"};
    std::string file = base + "/" + ExpectedFileName();
    CIni ini;
};

TEST_F(JobSettingsTest, TheFileIsTheLogonNameInTheBaseFolder) {
    // The mask belongs to the whole process, so it is set to a known value and put back
    // afterwards. Under 022 a plain mkdir with mode 0777 would give 0755; finding 0700 shows that
    // the call itself asks for a private folder instead of relying on a strict mask.
    const mode_t savedMask = umask(022);
    EXPECT_EQ(GetSettingsFolder(), base);
    umask(savedMask);
    EXPECT_EQ(FileMode(base), 0700);
    EXPECT_EQ(GetSettingsFilePath(), file);
}

// Without NORVIK_HOME each user has a base folder of their own, furnished
// with links to the installed cover design and tools; a tool the user put
// there stays theirs.
TEST(DefaultBaseFolder, IsTheUsersOwnAndLinksTheInstalledDesign) {
    TempDir dir;
    const std::string design = dir / "design 100% \"é\"";
    std::filesystem::create_directories(design + "/Xtra/PD");
    WriteFileBytes(design + "/Xtra/cvpage.pdf", "design");
    WriteFileBytes(design + "/Xtra/PD/stamptk", "stamp tool");
    WriteFileBytes(design + "/Xtra/PD/gs", "ghostscript");
    const std::string data = dir / "data";
    std::filesystem::create_directories(data + "/norvik/Xtra/PD");
    // Planted before the first call, so Xtra/PD already exists with one tool in it. Linking
    // therefore has to work file by file: stamptk is added beside this gs, and gs itself is
    // neither replaced nor turned into a link.
    WriteFileBytes(data + "/norvik/Xtra/PD/gs", "the user's own");
    ScopedEnv noHome{"NORVIK_HOME", ""};
    ScopedEnv dataHome{"XDG_DATA_HOME", data};
    ScopedEnv installed{"NORVIK_DESIGN_HOME", design};

    EXPECT_EQ(GetSettingsFolder(), data + "/norvik");
    EXPECT_EQ(GetSettingsFilePath(), data + "/norvik/" + ExpectedFileName());
    EXPECT_EQ(std::filesystem::read_symlink(data + "/norvik/Xtra/cvpage.pdf"), design + "/Xtra/cvpage.pdf");
    EXPECT_EQ(std::filesystem::read_symlink(data + "/norvik/Xtra/PD/stamptk"), design + "/Xtra/PD/stamptk");
    EXPECT_FALSE(std::filesystem::is_symlink(data + "/norvik/Xtra/PD/gs"));
    EXPECT_EQ(ReadFileBytes(data + "/norvik/Xtra/PD/gs"), "the user's own");

    // A folder made afresh is the user's alone.
    ScopedEnv otherData{"XDG_DATA_HOME", dir / "fresh"};
    EXPECT_EQ(GetSettingsFolder(), dir / "fresh/norvik");
    EXPECT_EQ(FileMode(dir / "fresh/norvik"), 0700);
    // Reading follows the link, so these are the bytes of the installed gs. Nothing was planted
    // under this data folder, so here gs is furnished from the design, unlike in the first half.
    EXPECT_EQ(ReadFileBytes(dir / "fresh/norvik/Xtra/PD/gs"), "ghostscript");
}

// Loading has to fill the struct when neither the file nor its folder was there beforehand, and it
// also points ini at the path. The day count and the dial limit are held as text, hence "0" in
// quotes, while the switches are integers.
TEST_F(JobSettingsTest, NoFileGivesTheDefaultsAndASaveWritesThemInOrder) {
    JobSettings settings;
    LoadJobSettings(ini, settings);
    EXPECT_EQ(ini.GetFilePath(), file);
    EXPECT_EQ(settings.coverPage, "Include");
    EXPECT_EQ(settings.receipient, "");
    EXPECT_EQ(settings.subject, "");
    EXPECT_EQ(settings.remarks, "");
    EXPECT_EQ(settings.sendSingleFax, 1);
    EXPECT_EQ(settings.sendIndividually, 0);
    EXPECT_EQ(settings.faxNumbers, "");
    EXPECT_EQ(settings.addressBook, "Select from Address Book");
    EXPECT_EQ(settings.notifyEmail, "");
    EXPECT_EQ(settings.schSendImm, 1);
    EXPECT_EQ(settings.schSendPost, 0);
    EXPECT_EQ(settings.schPostPonDate, "");
    EXPECT_EQ(settings.schPostPonTime, "");
    EXPECT_EQ(settings.keepTryingDay, "0");
    EXPECT_EQ(settings.keepTryingHour, "00:00");
    EXPECT_EQ(settings.maxDial, "0");
    EXPECT_EQ(settings.scheduleTrue, 0);
    EXPECT_FALSE(FileExists(file)); // reading creates no file

    EXPECT_TRUE(SaveJobSettings(ini, settings));
    EXPECT_EQ(ReadFileBytes(file), kFileOfTheDefaults);
    // A file created with mode 0666 under a mask of 022 would end up as 0644, so the save has to
    // ask for owner-only access itself.
    EXPECT_EQ(FileMode(file), 0600);
}

// No load comes first, so the save must find the path and create the folder on its own. Only the
// line break in the remarks is escaped; quotes, percent and equals signs go out as they are. The
// subject "Hello 100% = (done)" reads back whole because the key ends at the first equals sign.
TEST_F(JobSettingsTest, ASaveWritesTheSeventeenKeysInTheWritingOrder) {
    JobSettings settings;
    settings.coverPage = "Exclude";
    settings.sendSingleFax = 0;
    settings.sendIndividually = 1;
    settings.faxNumbers = "5551234;5555678";
    settings.addressBook = "Select from Address Book";
    settings.notifyEmail = "a@b.example";
    settings.receipient = "Bob \"B\" Brown";
    settings.subject = "Hello 100% = (done)";
    settings.remarks = "line one\nline two";
    settings.schSendImm = 0;
    settings.schSendPost = 1;
    settings.schPostPonDate = "12/24/2026";
    settings.schPostPonTime = "9:30 AM";
    settings.keepTryingDay = "2";
    settings.keepTryingHour = "01:30";
    settings.maxDial = "5";
    settings.scheduleTrue = 1;
    EXPECT_TRUE(SaveJobSettings(ini, settings));
    EXPECT_EQ(ReadFileBytes(file), "[Setting]\n"
                                   "CoverPage=Exclude\n"
                                   "Receipient=Bob \"B\" Brown\n"
                                   "Subject=Hello 100% = (done)\n"
                                   "Remarks=line one\\nline two\n"
                                   "SendSingleFax=0\n"
                                   "SendIndividually=1\n"
                                   "FaxNumbers=5551234;5555678\n"
                                   "AddressBook=Select from Address Book\n"
                                   "NotifyEmail=a@b.example\n"
                                   "SchSendImm=0\n"
                                   "SchSendPost=1\n"
                                   "SchPostPonDate=12/24/2026\n"
                                   "SchPostPonTime=9:30 AM\n"
                                   "KeepTryingDay=2\n"
                                   "KeepTryingHour=01:30\n"
                                   "MaxDial=5\n"
                                   "ScheduleTrue=1\n");
    JobSettings loaded;
    LoadJobSettings(ini, loaded);
    EXPECT_EQ(loaded.receipient, settings.receipient);
    EXPECT_EQ(loaded.subject, settings.subject);
    EXPECT_EQ(loaded.remarks, settings.remarks);
    EXPECT_EQ(loaded.schPostPonTime, settings.schPostPonTime);
    EXPECT_EQ(loaded.sendIndividually, 1);
    EXPECT_EQ(loaded.scheduleTrue, 1);
}

// A file written by hand or by an older version: integer keys are read as
// integers, and a save keeps what it does not own.
TEST_F(JobSettingsTest, AHandWrittenFileIsReadAsIntegersAndKeptAroundTheKeys) {
    // Called for its side effect: the base folder has to exist before the file can be written into
    // it.
    GetSettingsFolder();
    WriteFileBytes(file, "; kept\n[Other]\na=1\n[setting]\ncoverpage = Exclude\nSendSingleFax=yes\n"
                         "SchSendImm=2abc\nScheduleTrue= 1\n");
    JobSettings settings;
    LoadJobSettings(ini, settings);
    EXPECT_EQ(settings.coverPage, "Exclude");
    // The default of 1 is for a missing key only. A key that is present but has no leading digits
    // gives 0, and "2abc" below gives 2 because reading stops at the first character that is not a
    // digit.
    EXPECT_EQ(settings.sendSingleFax, 0); // "yes" is not a number
    EXPECT_EQ(settings.schSendImm, 2);
    EXPECT_EQ(settings.scheduleTrue, 1);
    EXPECT_EQ(settings.addressBook, "Select from Address Book");

    EXPECT_TRUE(SaveJobSettings(ini, settings));
    // Section and key names match without regard to case, so no second [Setting] appears. Lines
    // whose value is unchanged keep their spelling and blanks, as in "coverpage = Exclude"; "yes"
    // and "2abc" are replaced by the integers read from them. The thirteen keys that were missing
    // follow at the end of the section, in writing order.
    EXPECT_EQ(ReadFileBytes(file), "; kept\n[Other]\na=1\n[setting]\n"
                                   "coverpage = Exclude\n"
                                   "SendSingleFax=0\n"
                                   "SchSendImm=2\n"
                                   "ScheduleTrue= 1\n"
                                   "Receipient=\n"
                                   "Subject=\n"
                                   "Remarks=\n"
                                   "SendIndividually=0\n"
                                   "FaxNumbers=\n"
                                   "AddressBook=Select from Address Book\n"
                                   "NotifyEmail=\n"
                                   "SchSendPost=0\n"
                                   "SchPostPonDate=\n"
                                   "SchPostPonTime=\n"
                                   "KeepTryingDay=0\n"
                                   "KeepTryingHour=00:00\n"
                                   "MaxDial=0\n");
}

TEST_F(JobSettingsTest, RemarksOfAnyTextKeepOneLineAndReadBackUnchanged) {
    // The literal with \x9F is split in two because a hex escape takes as many hex digits as
    // follow, and the "e" after it would be swallowed. Blanks and tabs at the ends are here
    // because an ini reader trims them from a bare value.
    const std::string remarks[] = {
        "first\r\nsecond\nthird\rfourth",
        "C:\\new\\table \\n is not a line break\\",
        "say \"hi\" and 'bye'",
        "a=b=c; [not a section]",
        "Gr\xC3\xBC\xC3\x9F"
        "e, \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
        "  blanks at both ends  ",
        "\ttabs\t",
        " ",
        "\\",
        "",
        "\n\n",
    };
    // The rounds share one file, so each save has to replace the remarks of the round before. A
    // key added a second time, or a raw line break in the value, would push the line count past
    // 18.
    for (const auto& text : remarks) {
        SCOPED_TRACE(text);
        JobSettings settings;
        LoadJobSettings(ini, settings);
        settings.remarks = text;
        ASSERT_TRUE(SaveJobSettings(ini, settings));
        const std::string stored = ReadFileBytes(file);
        EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 18); // the header and seventeen keys
        EXPECT_EQ(stored.find('\r'), std::string::npos);
        JobSettings loaded;
        LoadJobSettings(ini, loaded);
        EXPECT_EQ(loaded.remarks, text);
    }
}

TEST(JobSettingsRemarks, HowRemarksAreStored) {
    // Backslashes are doubled so that the stored form stays unambiguous: C:\new is stored as
    // C:\\new, since a single backslash before the n would read back as a line break. A blank
    // becomes \s only at either end, where trimming would lose it; the blank inside " both ends "
    // stays. A tab is escaped even in the middle.
    const std::pair<std::string, std::string> cases[] = {
        {"line one\nline two", "line one\\nline two"},
        {"a\r\nb", "a\\r\\nb"},
        {"C:\\new", "C:\\\\new"},
        {" both ends ", "\\sboth ends\\s"},
        {"tab\there", "tab\\there"},
        {"plain text", "plain text"},
    };
    for (const auto& [remarks, stored] : cases) {
        SCOPED_TRACE(remarks);
        EXPECT_EQ(EscapeRemarks(remarks), stored);
        EXPECT_EQ(UnescapeRemarks(stored), remarks);
    }
    // Text written before remarks were escaped reads as it was.
    EXPECT_EQ(UnescapeRemarks("C:\\path\\quiet"), "C:\\path\\quiet");
    // A backslash that starts no known escape is kept, whether an unknown letter follows it, as in
    // \p and \q above, or nothing at all, as here.
    EXPECT_EQ(UnescapeRemarks("ends in \\"), "ends in \\");
}

TEST(JobSettingsFailure, ABaseFolderThatCannotBeMadeFailsQuietly) {
    TempDir dir;
    WriteFileBytes(dir / "plain file", "not a folder");
    // A path that runs through a plain file cannot be created by any user, root included, so this
    // failure does not depend on permissions. Loading still yields the defaults, and the save
    // reports false without altering the struct.
    ScopedEnv home("NORVIK_HOME", dir / "plain file/Norvik");
    CIni ini;
    JobSettings settings;
    LoadJobSettings(ini, settings);
    EXPECT_EQ(settings.coverPage, "Include");
    settings.subject = "kept in memory";
    EXPECT_FALSE(SaveJobSettings(ini, settings));
    EXPECT_EQ(settings.subject, "kept in memory");
    EXPECT_EQ(ReadFileBytes(dir / "plain file"), "not a folder");
}

TEST_F(JobSettingsTest, ABaseFolderThatCannotBeWrittenFailsQuietly) {
    GetSettingsFolder();
    // Both parents are opened for passage, so that a process under another user id could still
    // reach base and would be stopped there, not earlier on the way.
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "Norvik \"base\" \xC3\xA4 100%").c_str(), 0755);
    // Mode 0555 allows listing and entering but no new files. Permission bits do not hold back
    // root, so for root the denial is left to RunWithoutWriteAccess.
    if (geteuid() != 0) {
        chmod(base.c_str(), 0555);
    }
    const int outcome = test::RunWithoutWriteAccess([] {
        CIni childIni;
        JobSettings settings;
        LoadJobSettings(childIni, settings);
        settings.remarks = "not to be written";
        // The child hands back a single integer, so the two findings are packed as bits. The
        // expected outcome is 1; 3 would mean that the save went through, and 0 that the defaults
        // were not read.
        constexpr int kDefaultsRead = 1, kSaved = 2;
        return (settings.coverPage == "Include" ? kDefaultsRead : 0) |
               (SaveJobSettings(childIni, settings) ? kSaved : 0);
    });
    chmod(base.c_str(), 0755);
    EXPECT_EQ(outcome, 1) << "the child reads the defaults and its save fails";
    EXPECT_TRUE(std::filesystem::is_empty(base));
}

// A save is one replace of the whole file: a write that fails part way
// (the file size limit cuts the new file short, as a full disk would) leaves
// the old file whole, never some keys old and some new.
TEST_F(JobSettingsTest, ASaveThatFailsPartWayLosesNothing) {
    struct FaultCase {
        const char* what;
        std::string oldFile; // "" for the file of an earlier save
        rlim_t fileSizeLimit;
    };
    // In the first case the old file is already longer than 100 bytes, so not even an unchanged
    // copy would fit. In the second it has 28 bytes: a save that went key by key could still write
    // CoverPage and Receipient, reaching 40 bytes, and would fail only at the long subject,
    // leaving a mixed file behind.
    const FaultCase cases[] = {
        {"no room for even the first key's file", "", 100},
        {"room for the first few keys' files but not the whole", "[Setting]\nCoverPage=Exclude\n", 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobSettings settings;
        LoadJobSettings(ini, settings);
        if (c.oldFile.empty()) {
            settings.subject = "the old subject";
            ASSERT_TRUE(SaveJobSettings(ini, settings));
        } else {
            WriteFileBytes(file, c.oldFile);
        }
        const std::string before = ReadFileBytes(file);

        settings.coverPage = "Include";
        // A thousand characters put the new file far over either limit, whatever the other keys
        // hold.
        settings.subject = std::string(1000, 'n');
        bool saved = true;
        {
            // The inner block confines the limit to the save, so the checks after it, and any
            // output they write, run without it.
            test::ScopedFileSizeLimit limit(c.fileSizeLimit);
            ASSERT_TRUE(limit.ok());
            saved = SaveJobSettings(ini, settings);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadFileBytes(file), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(base), {}), 1)
            << "no temporary file is left beside the settings";
    }
}

// A file that another program wrote with a byte-order mark and quoted
// values is read as the Windows profile functions read it, and a save keeps
// its one section and its mark.
TEST_F(JobSettingsTest, AFileWithAByteOrderMarkAndQuotedValues) {
    GetSettingsFolder();
    // Unless the mark is skipped, the first line does not begin with a bracket, the section is not
    // found and a save would add a second one. A matching pair of single or double quotes is
    // stripped on reading; the lone quote before Bob has no partner and stays part of the value.
    WriteFileBytes(file, "\xEF\xBB\xBF[Setting]\r\n"
                         "CoverPage=\"Exclude\"\r\n"
                         "Subject=\"a b\"\r\n"
                         "Receipient=\"Bob\r\n"
                         "FaxNumbers='5551234'\r\n");
    JobSettings settings;
    LoadJobSettings(ini, settings);
    EXPECT_EQ(settings.coverPage, "Exclude");
    EXPECT_EQ(settings.subject, "a b");
    EXPECT_EQ(settings.receipient, "\"Bob");
    EXPECT_EQ(settings.faxNumbers, "5551234");

    EXPECT_TRUE(SaveJobSettings(ini, settings));
    // Values go back without the quotes that reading removed. The keys that were missing are added
    // with a carriage return and line feed, following the line ends already in the file, where a
    // new file gets bare line feeds.
    EXPECT_EQ(ReadFileBytes(file), "\xEF\xBB\xBF[Setting]\r\n"
                                   "CoverPage=Exclude\r\n"
                                   "Subject=a b\r\n"
                                   "Receipient=\"Bob\r\n"
                                   "FaxNumbers=5551234\r\n"
                                   "Remarks=\r\n"
                                   "SendSingleFax=1\r\n"
                                   "SendIndividually=0\r\n"
                                   "AddressBook=Select from Address Book\r\n"
                                   "NotifyEmail=\r\n"
                                   "SchSendImm=1\r\n"
                                   "SchSendPost=0\r\n"
                                   "SchPostPonDate=\r\n"
                                   "SchPostPonTime=\r\n"
                                   "KeepTryingDay=0\r\n"
                                   "KeepTryingHour=00:00\r\n"
                                   "MaxDial=0\r\n"
                                   "ScheduleTrue=0\r\n");
}

} // namespace
} // namespace orvane
