/*
 * Checks CIni against real files in temporary folders: a test writes exact bytes, makes calls and
 * compares the results, and after changes often the whole file byte for byte. Names are looked up
 * without regard to letter case, and lines a call is not about must come through untouched. CIni
 * is expected to see a file that was replaced beneath it, so several tests reuse one object across
 * changes, and there the order of the steps matters. The tests at the end make writes fail,
 * through a file size limit or a locked folder, and require the old file to remain whole.
 */
#include "legacy/ini.h"
#include "tests/legacy/write_faults.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

using test::FileExists;
using test::FileMode;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A file name with the characters paths really carry.
const std::string kOddFileName = "Fax \"Jöb\" 100% (copy).ini";

// Returns bare names, in no particular order. Hidden files are included, which is what lets a
// temporary file left by a failed write show up in the comparisons.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(Ini, PathOperations) {
    CIni ini;
    EXPECT_EQ(ini.GetFilePath(), "");
    ini.SetFilePath("/tmp/a b.ini");
    EXPECT_EQ(ini.GetFilePath(), "/tmp/a b.ini");
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // The result is the full length of the path, 12, though just 5 bytes fit. The sixth byte of
    // the buffer keeps its 'x' and so proves that nothing is written past the given size.
    EXPECT_EQ(ini.GetFilePath(buffer, 5), 12u);
    EXPECT_EQ(std::string(buffer, 6), "/tmp/x"); // no room left for a NUL
    ini.SetFilePath(std::nullopt);
    EXPECT_EQ(ini.GetFilePath(), "");
    EXPECT_EQ(CIni("/x.ini").GetFilePath(), "/x.ini");
    // No path: reads give defaults, writes fail.
    EXPECT_EQ(ini.ReadText("S", "k", "d"), "d");
    EXPECT_FALSE(ini.WriteText("S", "k", "v"));
}

TEST(Ini, HasKeyTreatsTheSentinelValueAsMissing) {
    TempDir dir;
    WriteFileBytes(dir / "a.ini", "[S]\nsentinel={63788286-AE30-4D6B-95DF-3B451C1C79F9}\nempty=\nset=x\n");
    const CIni ini(dir / "a.ini");
    EXPECT_FALSE(ini.HasKey("S", "sentinel"));
    // An empty value is still a value: presence depends on the key's line, not on what follows the
    // equals sign.
    EXPECT_TRUE(ini.HasKey("S", "empty"));
    EXPECT_TRUE(ini.HasKey("s", "SET"));
    EXPECT_FALSE(ini.HasKey("S", "absent"));
    EXPECT_FALSE(ini.HasKey("T", "set"));
    EXPECT_FALSE(ini.HasKey(std::nullopt, "set"));
    EXPECT_TRUE(ini.HasSection("s"));
    EXPECT_FALSE(ini.HasSection("T"));
    EXPECT_FALSE(ini.HasSection(std::nullopt));
}

TEST(Ini, ReadHexBytes) {
    TempDir dir;
    WriteFileBytes(dir / "a.ini", "[S]\nhex=0A0b1C\nbad=0A0G\nodd=0A0\nempty=\n");
    const CIni ini(dir / "a.ini");
    std::uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The last argument skips bytes of the decoded value. Of 0A 0B 1C, skipping one leaves two, so
    // the third byte of the buffer keeps its 0xEE.
    EXPECT_EQ(ini.ReadHexBytes("S", "hex", bytes, 4, 1), 2u);
    EXPECT_EQ(bytes[0], 0x0B);
    EXPECT_EQ(bytes[1], 0x1C);
    EXPECT_EQ(bytes[2], 0xEE);
    EXPECT_EQ(ini.ReadHexBytes("S", "hex", bytes, 1, 0), 1u);
    EXPECT_EQ(bytes[0], 0x0A);
    // With no buffer the call just counts what there is from the offset on: 3 - 1 = 2. An offset
    // equal to the length, as in the next call, gives 0 rather than an error.
    EXPECT_EQ(ini.ReadHexBytes("S", "hex", nullptr, 0, 1), 2u);
    EXPECT_EQ(ini.ReadHexBytes("S", "hex", bytes, 4, 3), 0u);
    // One wrong digit refuses the whole value, though its first pair is good, while an odd digit
    // at the end is merely dropped: 0A0 gives the single byte 0A.
    EXPECT_EQ(ini.ReadHexBytes("S", "bad", bytes, 4, 0), 0u);
    EXPECT_EQ(ini.ReadHexBytes("S", "odd", bytes, 4, 0), 1u);
    EXPECT_EQ(ini.ReadHexBytes("S", "empty", bytes, 4, 0), 0u);
    EXPECT_EQ(ini.ReadHexBytes("S", "absent", nullptr, 0, 0), 0u);
}

// value is a long long so that one table can hold both -1 and 4294967295; the test narrows it to
// int or unsigned as isUnsigned says.
struct NumberWriteCase {
    const char* what;
    bool isUnsigned;
    long long value;
    int base;
    std::string text;
};

TEST(Ini, WriteIntegerAndUnsignedInEveryBase) {
    // Outside base 10 a negative number is written as its 32-bit pattern. For -1 that is 32 one
    // bits: eight F in hexadecimal, and in octal ten groups of three bits (ten 7s) with two bits
    // left over (a leading 3). Base 10 keeps the sign, and a base that is not supported acts as
    // 10.
    const NumberWriteCase cases[] = {
        {"5 in binary", false, 5, 2, "101"},
        {"-1 in hexadecimal", false, -1, 16, "FFFFFFFF"},
        {"0 in binary", false, 0, 2, "0"},
        {"-1 in decimal", false, -1, 10, "-1"},
        {"255 in hexadecimal, upper case", false, 255, 16, "FF"},
        {"8 in octal", false, 8, 8, "10"},
        {"-1 in octal", false, -1, 8, "37777777777"},
        {"an unknown base is decimal", false, -42, 3, "-42"},
        {"the largest unsigned", true, 4294967295LL, 10, "4294967295"},
        {"unsigned in binary", true, 6, 2, "110"},
        {"unsigned in hexadecimal", true, 48879, 16, "BEEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CIni ini(dir / kOddFileName);
        const bool written = c.isUnsigned
                                 ? ini.WriteUnsigned("S", "k", static_cast<unsigned>(c.value), c.base)
                                 : ini.WriteInteger("S", "k", static_cast<int>(c.value), c.base);
        EXPECT_TRUE(written);
        // The file did not exist before, so this also shows that the first write creates both the
        // section and the key.
        EXPECT_EQ(ReadFileBytes(dir / kOddFileName), "[S]\nk=" + c.text + "\n");
    }
}

TEST(Ini, NumericFlagRealAndCharacterReads) {
    TempDir dir;
    // The key "long" holds 63 zeros and then 12, which is 65 characters. A read that stops after
    // 64 loses the 2 and gives 1.
    WriteFileBytes(dir / "a.ini", "[N]\n"
                                  "digits=12abc\n"
                                  "word=abc\n"
                                  "empty=\n"
                                  "negative=  -7\n"
                                  "prefixed=0x1F\n"
                                  "hex=1f\n"
                                  "binary=1012\n"
                                  "octal=778\n"
                                  "huge=99999999999\n"
                                  "hugeNegative=-99999999999\n"
                                  "long=" +
                                      std::string(63, '0') + "12\n" +
                                      "minusOne=-1\n"
                                      "yes=YeS\n"
                                      "true=True\n"
                                      "two=2\n"
                                      "zero=0\n"
                                      "no=no\n"
                                      "real=3.25xyz\n"
                                      "realNegative=-0.5\n"
                                      "accent=\xC3\xA9t\xC3\xA9\n"
                                      "broken=\xFFz\n");
    const CIni ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadInteger("N", "digits", 9), 12);
    // A value without a leading number is 0, not the default. The default is for an empty value, a
    // missing key or an absent name, as the next three calls show.
    EXPECT_EQ(ini.ReadInteger("N", "word", 9), 0);
    EXPECT_EQ(ini.ReadInteger("N", "empty", 9), 9);
    EXPECT_EQ(ini.ReadInteger("N", "absent", 9), 9);
    EXPECT_EQ(ini.ReadInteger(std::nullopt, "digits", 9), 9);
    EXPECT_EQ(ini.ReadInteger("N", "negative", 9), -7);
    EXPECT_EQ(ini.ReadInteger("N", "prefixed", 9, 16), 31);
    EXPECT_EQ(ini.ReadInteger("N", "hex", 9, 16), 31);
    // Reading stops at the first digit foreign to the base: 1012 in binary is read as 101, which
    // is 5, and 778 in octal as 77, which is 63.
    EXPECT_EQ(ini.ReadInteger("N", "binary", 9, 2), 5);
    EXPECT_EQ(ini.ReadInteger("N", "octal", 9, 8), 63);
    EXPECT_EQ(ini.ReadInteger("N", "octal", 9, 7), 778); // any other base is 10
    // A number too large for int is held at the nearest limit instead of wrapping, in both
    // directions.
    EXPECT_EQ(ini.ReadInteger("N", "huge", 9), 2147483647);
    EXPECT_EQ(ini.ReadInteger("N", "hugeNegative", 9), -2147483647 - 1);
    EXPECT_EQ(ini.ReadInteger("N", "long", 9), 1); // only 64 characters are read
    // The same result comes about in two ways: -1 wraps round to the largest unsigned number,
    // while the huge value in the next call is held at that limit.
    EXPECT_EQ(ini.ReadUnsigned("N", "minusOne", 9), 4294967295u);
    EXPECT_EQ(ini.ReadUnsigned("N", "huge", 9), 4294967295u);
    EXPECT_EQ(ini.ReadUnsigned("N", "hex", 9, 16), 31u);
    EXPECT_EQ(ini.ReadUnsigned("N", "empty", 9), 9u);

    EXPECT_TRUE(ini.ReadFlag("N", "yes", false));
    EXPECT_TRUE(ini.ReadFlag("N", "true", false));
    EXPECT_TRUE(ini.ReadFlag("N", "two", false));
    // Words other than yes and true are judged as numbers: 12abc is 12 and so true, while "no" has
    // no digits, counts as 0 and is false even against a default of true.
    EXPECT_TRUE(ini.ReadFlag("N", "digits", false));
    EXPECT_FALSE(ini.ReadFlag("N", "zero", true));
    EXPECT_FALSE(ini.ReadFlag("N", "no", true));
    EXPECT_TRUE(ini.ReadFlag("N", "empty", true));
    EXPECT_FALSE(ini.ReadFlag("N", "absent", false));

    EXPECT_DOUBLE_EQ(ini.ReadReal("N", "real", 9), 3.25);
    EXPECT_DOUBLE_EQ(ini.ReadReal("N", "realNegative", 9), -0.5);
    // Reals follow the integers: text that is no number gives 0.0, and just an empty or missing
    // value gives the default.
    EXPECT_DOUBLE_EQ(ini.ReadReal("N", "word", 9), 0.0);
    EXPECT_DOUBLE_EQ(ini.ReadReal("N", "empty", 9), 9.0);

    // The value is decoded as UTF-8 and its first character returned, so the two bytes C3 A9 come
    // back as one. A byte that cannot start a character gives U+FFFD, not the default.
    EXPECT_EQ(ini.ReadCharacter("N", "accent", U'x'), U'\u00E9');
    EXPECT_EQ(ini.ReadCharacter("N", "word", U'x'), U'a');
    EXPECT_EQ(ini.ReadCharacter("N", "empty", U'x'), U'x');
    EXPECT_EQ(ini.ReadCharacter("N", "broken", U'x'), U'\uFFFD');
}

TEST(Ini, TextReadsWithDefaultsAndBuffers) {
    TempDir dir;
    WriteFileBytes(dir / "a.ini", "[T]\nk=hello\n");
    const CIni ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadText("T", "k", "d"), "hello");
    EXPECT_EQ(ini.ReadText("T", "absent", "d"), "d");
    // A missing key with no default reads as an empty string, so a caller who must tell the two
    // apart needs HasKey.
    EXPECT_EQ(ini.ReadText("T", "absent", std::nullopt), "");
    EXPECT_EQ(ini.ReadText(std::nullopt, "k", "d"), "d");
    EXPECT_EQ(ini.ReadText("T", std::nullopt, "d"), "d");
    char buffer[8] = {};
    // Unlike GetFilePath with a buffer, this returns the number of characters copied, 3, and not
    // the full length of 5.
    EXPECT_EQ(ini.ReadText("T", "k", buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 4), std::string("hel\0", 4));
    EXPECT_EQ(ini.ReadText("T", "k", buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "hello");
}

TEST(Ini, AbsentNamesNeverTouchTheFile) {
    TempDir dir;
    const std::string original = "[S]\nk=1\n";
    WriteFileBytes(dir / "a.ini", original);
    CIni ini(dir / "a.ini");
    // Holds no name at all, which differs from an empty one. As a section or key it makes a call
    // fail before the file is touched.
    const IniText none;
    EXPECT_FALSE(ini.WriteText(none, "k", "v"));
    EXPECT_FALSE(ini.WriteText("S", none, "v"));
    EXPECT_FALSE(ini.WriteInteger(none, "k", 1));
    EXPECT_FALSE(ini.AppendText("S", none, "v"));
    EXPECT_FALSE(ini.ToggleFlag(none, "k"));
    EXPECT_FALSE(ini.AddToInteger("S", none, 1));
    EXPECT_FALSE(ini.RemoveKey("S", none));
    EXPECT_FALSE(ini.RemoveSection(none));
    EXPECT_FALSE(ini.DuplicateKey("S", "k", none, "k2", false));
    EXPECT_FALSE(ini.DuplicateSection("S", none, false));
    EXPECT_TRUE(ini.ReadSectionLines(none).empty());
    // One comparison after the whole run of refused calls is enough, since a write by one of them
    // would still show here.
    EXPECT_EQ(ReadFileBytes(dir / "a.ini"), original);
    // A null value, though, is written as empty.
    EXPECT_TRUE(ini.WriteText("S", "k", none));
    EXPECT_EQ(ReadFileBytes(dir / "a.ini"), "[S]\nk=\n");
}

TEST(Ini, NamesAndValuesThatCannotStayOnOneLineAreRefused) {
    TempDir dir;
    const std::string original = "[S]\nk=1\n";
    WriteFileBytes(dir / "a.ini", original);
    CIni ini(dir / "a.ini");
    // A line break inside a value would end the line early and turn the rest into a line of its
    // own, perhaps a key or a section.
    EXPECT_FALSE(ini.WriteText("S", "k", "two\nlines"));
    EXPECT_FALSE(ini.WriteText("S", "k", "carriage\rreturn"));
    // These names could be written but not found again: a=b would read back as key a, a blank name
    // has nothing to match, a leading semicolon makes a comment, and a bracket would end the
    // section header early.
    EXPECT_FALSE(ini.WriteText("S", "a=b", "v"));
    EXPECT_FALSE(ini.WriteText("S", "  ", "v"));
    EXPECT_FALSE(ini.WriteText("S", ";comment", "v"));
    EXPECT_FALSE(ini.WriteText("S]", "k", "v"));
    EXPECT_FALSE(ini.WriteText("S\n", "k", "v"));
    EXPECT_EQ(ReadFileBytes(dir / "a.ini"), original);
}

// A file edited by hand: CRLF line ends, a comment before any section,
// blanks around names and values, a comment with '=', a duplicate key, a
// foreign line, no line end after the last line. Each step changes only
// what it is about.
TEST(Ini, HandEditedFileKeepsEverythingElseByteForByte) {
    TempDir dir;
    const std::string path = dir / kOddFileName;
    WriteFileBytes(path, "; settings by hand\r\n"
                         "\r\n"
                         "  [ Main ]  \r\n"
                         "  Name   =   Alice Smith   \r\n"
                         "# a comment = not a key\r\n"
                         "NAME=second\r\n"
                         "odd line without equals\r\n"
                         "\r\n"
                         "[Other]\r\n"
                         "x=1");
    // This one object serves the reads and the later steps, so the checks also cover that what it
    // reads follows what it wrote.
    CIni ini(path);
    EXPECT_EQ(ini.ReadText("main", "name"), "Alice Smith");
    EXPECT_EQ(ini.ReadText("OTHER", "X"), "1");
    EXPECT_FALSE(ini.HasKey("Main", "# a comment"));
    EXPECT_EQ(ini.ReadSectionNames(), (std::vector<std::string>{"Main", "Other"}));
    // Lines come back with the blanks around name and value removed and without comments and empty
    // lines. Duplicates and lines with no equals sign are kept, so the result is not simply a list
    // of keys.
    EXPECT_EQ(ini.ReadSectionLines("main"),
              (std::vector<std::string>{"Name=Alice Smith", "NAME=second", "odd line without equals"}));
    EXPECT_EQ(ini.ReadKeyNames("Main"), (std::vector<std::string>{"Name", "NAME"}));

    // file is the whole content expected after the step. The steps build on one another, so one
    // put in or moved changes the expected text of those behind it.
    struct Step {
        const char* what;
        std::function<bool(CIni&)> change;
        std::string file;
    };
    // Some details to watch in the expected texts: blanks behind a replaced value go, those in
    // front stay; a new key lands above the blank line that closes its section; and x=1, which had
    // no line end, gets one before y=2 is added. Removing a section runs up to the next header, so
    // the comment at the top of the file, outside any section, survives.
    const Step steps[] = {
        {"the first of two duplicate keys takes the value, in its own spelling and spacing",
         [](CIni& i) { return i.WriteText("MAIN", "name", "Bob"); },
         "; settings by hand\r\n\r\n  [ Main ]  \r\n  Name   =   Bob\r\n# a comment = not a key\r\n"
         "NAME=second\r\nodd line without equals\r\n\r\n[Other]\r\nx=1"},
        {"a new key goes after the section's last line, with the file's line end",
         [](CIni& i) { return i.WriteText("main", "Zip", "123"); },
         "; settings by hand\r\n\r\n  [ Main ]  \r\n  Name   =   Bob\r\n# a comment = not a key\r\n"
         "NAME=second\r\nodd line without equals\r\nZip=123\r\n\r\n[Other]\r\nx=1"},
        {"a new key after an unterminated last line", [](CIni& i) { return i.WriteInteger("Other", "y", 2); },
         "; settings by hand\r\n\r\n  [ Main ]  \r\n  Name   =   Bob\r\n# a comment = not a key\r\n"
         "NAME=second\r\nodd line without equals\r\nZip=123\r\n\r\n[Other]\r\nx=1\r\ny=2\r\n"},
        {"a new section at the end", [](CIni& i) { return i.WriteText("New", "k", " v "); },
         "; settings by hand\r\n\r\n  [ Main ]  \r\n  Name   =   Bob\r\n# a comment = not a key\r\n"
         "NAME=second\r\nodd line without equals\r\nZip=123\r\n\r\n[Other]\r\nx=1\r\ny=2\r\n[New]\r\nk= v "
         "\r\n"},
        {"removing a key removes its duplicates too", [](CIni& i) { return i.RemoveKey("main", "NAME"); },
         "; settings by hand\r\n\r\n  [ Main ]  \r\n# a comment = not a key\r\n"
         "odd line without equals\r\nZip=123\r\n\r\n[Other]\r\nx=1\r\ny=2\r\n[New]\r\nk= v \r\n"},
        {"removing a missing key changes nothing", [](CIni& i) { return i.RemoveKey("Main", "absent"); },
         "; settings by hand\r\n\r\n  [ Main ]  \r\n# a comment = not a key\r\n"
         "odd line without equals\r\nZip=123\r\n\r\n[Other]\r\nx=1\r\ny=2\r\n[New]\r\nk= v \r\n"},
        {"removing a section takes its comments and blank lines",
         [](CIni& i) { return i.RemoveSection("MAIN"); },
         "; settings by hand\r\n\r\n[Other]\r\nx=1\r\ny=2\r\n[New]\r\nk= v \r\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Removing a key that is not there also reports success: the result tells whether the
        // wanted state holds, not whether something was changed.
        EXPECT_TRUE(step.change(ini));
        EXPECT_EQ(ReadFileBytes(path), step.file);
    }
    EXPECT_EQ(ini.ReadText("New", "k"), "v"); // outer blanks of a value are not kept
    EXPECT_EQ(ini.ReadText("Other", "y"), "2");
}

// A file cut after the CR of its last CR LF: that CR ends the line rather
// than being part of its value, so a key added below it leaves the value as
// it read, and the cut line end is completed.
TEST(Ini, AFileCutAfterItsLastCarriageReturn) {
    // In the first case the file's line end is a plain LF, taken from its header line, so the new
    // key ends in LF while the cut line is completed to CR LF. In the second both are CR LF.
    const std::pair<std::string, std::string> cases[] = {
        {"[S]\nk=v\r", "[S]\nk=v\r\nj=x\n"},
        {"[S]\r\nk=v\r", "[S]\r\nk=v\r\nj=x\r\n"},
    };
    for (const auto& [original, written] : cases) {
        SCOPED_TRACE(original);
        TempDir dir;
        WriteFileBytes(dir / "a.ini", original);
        CIni ini(dir / "a.ini");
        EXPECT_EQ(ini.ReadText("S", "k"), "v");
        EXPECT_TRUE(ini.WriteText("S", "j", "x"));
        EXPECT_EQ(ReadFileBytes(dir / "a.ini"), written);
        EXPECT_EQ(ini.ReadText("S", "k"), "v");
    }
}

// Files that other programs write, read as the Windows profile functions
// read them: a byte-order mark before the first section, and one pair of
// quotes around a whole value dropped.
TEST(Ini, ReadsAsTheProfileFunctionsDo) {
    struct ReadCase {
        const char* what;
        std::string file;
        const char* section;
        const char* key;
        std::string value;
    };
    // Blanks outside the quotes go first, then one pair of equal quotes, so \" a b \" keeps the
    // blanks inside it. A lone quote is no pair and stays.
    const ReadCase cases[] = {
        {"a byte-order mark before the first section", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "v"},
        {"a byte-order mark before a key outside any section", "\xEF\xBB\xBFk=v\n[S]\nk=w\n", "S", "k", "w"},
        {"double quotes around the value", "[S]\nk=\"a b\"\n", "S", "k", "a b"},
        {"quotes outside the value's blanks", "[S]\nk = \" a b \" \n", "S", "k", " a b "},
        {"single quotes around the value", "[S]\nk='a b'\n", "S", "k", "a b"},
        {"only one pair goes", "[S]\nk=\"\"a\"\"\n", "S", "k", "\"a\""},
        {"an empty quoted value", "[S]\nk=\"\"\n", "S", "k", ""},
        {"an opening quote alone stays", "[S]\nk=\"a\n", "S", "k", "\"a"},
        {"a closing quote alone stays", "[S]\nk=a\"\n", "S", "k", "a\""},
        {"a lone quote stays", "[S]\nk=\"\n", "S", "k", "\""},
        {"quotes that do not match stay", "[S]\nk=\"a'\n", "S", "k", "\"a'"},
        {"quotes inside the value stay", "[S]\nk=say \"hi\"\n", "S", "k", "say \"hi\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFileBytes(dir / kOddFileName, c.file);
        const CIni ini(dir / kOddFileName);
        // The default is a word that is not among the expected values, so the empty quoted value
        // cannot be mistaken for a key that was not found.
        EXPECT_EQ(ini.ReadText(c.section, c.key, "missing"), c.value);
        // A mark taken as part of the first line would hide the header or change its name, and
        // this list would then differ.
        EXPECT_EQ(ini.ReadSectionNames(), (std::vector<std::string>{"S"}));
    }
}

// A write keeps the byte-order mark in front of the file and writes the
// value as it is given, quotes and all.
TEST(Ini, AWriteKeepsTheByteOrderMarkAndWritesValuesAsGiven) {
    TempDir dir;
    const std::string path = dir / kOddFileName;
    WriteFileBytes(path, "\xEF\xBB\xBF[S]\r\nk=\"old\"\r\n");
    CIni ini(path);
    EXPECT_TRUE(ini.WriteText("S", "k", "\"new\""));
    // The small s finds the existing [S], so the key joins that section and no second one is
    // opened.
    EXPECT_TRUE(ini.WriteText("s", "j", "plain"));
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF[S]\r\nk=\"new\"\r\nj=plain\r\n");
    EXPECT_EQ(ini.ReadText("S", "k"), "new");
    // Whole lines keep the quotes that ReadText takes off, so text from here is not
    // interchangeable with a value read by key.
    EXPECT_EQ(ini.ReadSectionLines("S"), (std::vector<std::string>{"k=\"new\"", "j=plain"}));
}

TEST(Ini, DuplicateSectionsAndKeysBeforeAnySection) {
    TempDir dir;
    WriteFileBytes(dir / "a.ini", "k=outside\n[A]\nk=first\n[a]\nk=second\nj=2\n");
    CIni ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadText("A", "k"), "first");
    EXPECT_FALSE(ini.HasKey("A", "j")); // only the first section of a name counts
    EXPECT_EQ(ini.ReadSectionNames(), (std::vector<std::string>{"A", "a"}));
    // Reading looks at the first section of a name, but removal takes [A] and [a] alike. Were the
    // second left behind, its old values would come to light after the first had gone. The key
    // above the first header belongs to no section and stays.
    EXPECT_TRUE(ini.RemoveSection("A"));
    EXPECT_EQ(ReadFileBytes(dir / "a.ini"), "k=outside\n");
}

TEST(Ini, MissingFileAndSectionAreCreatedUserOnly) {
    TempDir dir;
    CIni ini(dir / kOddFileName);
    EXPECT_EQ(ini.ReadText("S", "k", "d"), "d");
    EXPECT_TRUE(ini.ReadSectionNames().empty());
    // With no file there is nothing to remove, which counts as success just as a missing key does.
    EXPECT_TRUE(ini.RemoveKey("S", "k"));
    EXPECT_TRUE(ini.RemoveSection("S"));
    EXPECT_FALSE(FileExists(dir / kOddFileName)); // removing nothing creates nothing
    EXPECT_TRUE(ini.WriteText("S", "k", "v"));
    EXPECT_TRUE(ini.WriteText("T", "k", "w"));
    EXPECT_EQ(ReadFileBytes(dir / kOddFileName), "[S]\nk=v\n[T]\nk=w\n");
    // Checked after the second write, so the mode has to hold for a rewritten file as well as for
    // the newly made one.
    EXPECT_EQ(FileMode(dir / kOddFileName), 0600);
    // A folder that does not exist is not created.
    CIni nowhere(dir / "missing/a.ini");
    EXPECT_FALSE(nowhere.WriteText("S", "k", "v"));
}

TEST(Ini, AWriteKeepsTheFileModeAndGoesThroughALink) {
    TempDir dir;
    WriteFileBytes(dir / "real.ini", "[S]\nk=1\n");
    // Differs on purpose from the 0600 a new file gets; a write that replaced the file without
    // carrying over its mode would be noticed.
    chmod((dir / "real.ini").c_str(), 0644);
    std::filesystem::create_symlink(dir / "real.ini", dir / "link.ini");
    CIni ini(dir / "link.ini");
    EXPECT_TRUE(ini.WriteText("S", "k", "2"));
    EXPECT_EQ(ReadFileBytes(dir / "real.ini"), "[S]\nk=2\n");
    // Putting a new file in place under the link's own path would turn the link into a plain file
    // and leave real.ini with the old value.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(FileMode(dir / "real.ini"), 0644);
}

TEST(Ini, TypedWritesAndReadsBack) {
    TempDir dir;
    CIni ini(dir / "a.ini");
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_TRUE(ini.WriteHexBytes("S", "hex", bytes, 3));
    // Appends the second byte of the array, AB, to the digits already stored: 00AB7F becomes
    // 00AB7FAB.
    EXPECT_TRUE(ini.AppendHexBytes("S", "hex", bytes + 1, 1));
    EXPECT_TRUE(ini.WritePointValue("S", "point", {1, -2}));
    // Points and rectangles are stored as 32-bit numbers in hexadecimal, lowest byte first. 300 is
    // 12C and becomes 2C010000; -40000 is FFFF63C0 and becomes C063FFFF.
    EXPECT_TRUE(ini.WriteRectValue("S", "rect", {-1, 2, 300, -40000}));
    EXPECT_TRUE(ini.WriteReal("S", "pi", 3.14159, 2));
    // A precision of 0 does not mean no decimals: the value comes out with six, as 3.141590.
    EXPECT_TRUE(ini.WriteReal("S", "six", 3.14159, 0));
    EXPECT_TRUE(ini.WriteFlag("S", "on", true));
    EXPECT_TRUE(ini.WriteCharacter("S", "char", U'\u00E9'));
    EXPECT_TRUE(ini.WriteText("S", "text", "ab"));
    // The line becomes text=ab=c and reads back whole, because the first equals sign ends the name
    // and later ones belong to the value.
    EXPECT_TRUE(ini.AppendText("S", "text", "=c"));
    EXPECT_EQ(ReadFileBytes(dir / "a.ini"), "[S]\n"
                                            "hex=00AB7FAB\n"
                                            "point=01000000FEFFFFFF\n"
                                            "rect=FFFFFFFF020000002C010000C063FFFF\n"
                                            "pi=3.14\n"
                                            "six=3.141590\n"
                                            "on=1\n"
                                            "char=\xC3\xA9\n"
                                            "text=ab=c\n");
    EXPECT_EQ(ini.ReadPointValue("S", "point", {}), (IniPoint{1, -2}));
    EXPECT_EQ(ini.ReadRectValue("S", "rect", {}), (IniRect{-1, 2, 300, -40000}));
    EXPECT_EQ(ini.ReadPointValue("S", "hex", {7, 7}), (IniPoint{7, 7})); // 4 bytes, not 8
    // The stored point has 8 bytes where a rectangle needs 16. A value of the wrong size gives the
    // whole default, not a half-filled result.
    EXPECT_EQ(ini.ReadRectValue("S", "point", {1, 2, 3, 4}), (IniRect{1, 2, 3, 4}));
    EXPECT_EQ(ini.ReadCharacter("S", "char", U'x'), U'\u00E9');
    EXPECT_EQ(ini.ReadText("S", "text"), "ab=c");
}

TEST(Ini, AddToAndToggle) {
    TempDir dir;
    CIni ini(dir / "a.ini");
    EXPECT_TRUE(ini.WriteText("S", "hex", "FF"));
    // The base holds for reading and for writing: FF is 255, one more is 256, stored as 100. With
    // the default base the old text would have no digits to read.
    EXPECT_TRUE(ini.AddToInteger("S", "hex", 1, 16));
    EXPECT_EQ(ini.ReadText("S", "hex"), "100");
    // A missing key counts as 0, so adding to it creates it with the amount itself.
    EXPECT_TRUE(ini.AddToInteger("S", "new", -3));
    EXPECT_EQ(ini.ReadText("S", "new"), "-3");
    EXPECT_TRUE(ini.WriteInteger("S", "max", 2147483647));
    // The sum wraps round to the smallest int and the call still succeeds, whereas reading too
    // large a number stops at the limit.
    EXPECT_TRUE(ini.AddToInteger("S", "max", 1));
    EXPECT_EQ(ini.ReadText("S", "max"), "-2147483648");
    EXPECT_TRUE(ini.AddToUnsigned("S", "u", 5, 2));
    EXPECT_EQ(ini.ReadText("S", "u"), "101");
    EXPECT_TRUE(ini.AddToReal("S", "r", 1.5, 1));
    // The precision applies to the number written: 1.5 + 1.25 is stored with two decimals as 2.75.
    // A lower one would lose part of the sum for the next addition.
    EXPECT_TRUE(ini.AddToReal("S", "r", 1.25, 2));
    EXPECT_EQ(ini.ReadText("S", "r"), "2.75");
    // A flag that is missing counts as off, so the first toggle turns it on.
    EXPECT_TRUE(ini.ToggleFlag("S", "flag"));
    EXPECT_EQ(ini.ReadText("S", "flag"), "1");
    EXPECT_TRUE(ini.ToggleFlag("S", "flag"));
    EXPECT_EQ(ini.ReadText("S", "flag"), "0");
}

TEST(Ini, Lists) {
    TempDir dir;
    CIni ini(dir / "a.ini");
    const std::vector<std::string> list = {"a", "b b", "c"};
    struct WriteCase {
        int count;
        std::string delimiter;
        std::string text;
    };
    // A negative count, or one beyond the end, means the whole list. A count of 0 writes an empty
    // value but keeps the key, which is why the read below does not give its default.
    const WriteCase writes[] = {{2, ",", "a,b b"}, {-1, ",", "a,b b,c"}, {10, ";", "a;b b;c"}, {0, ",", ""}};
    for (const auto& w : writes) {
        SCOPED_TRACE(w.text);
        EXPECT_TRUE(ini.WriteList("S", "k", list, w.count, w.delimiter));
        EXPECT_EQ(ini.ReadText("S", "k", "absent"), w.text);
    }

    // Replaces the file beneath the object, which must see the new lists on its next read.
    WriteFileBytes(dir / "a.ini", "[S]\nl= a ,, b\t, \t ,c d \nm=x::y::::z\n");
    // Blanks and tabs around a piece are dropped, and pieces left empty vanish, so places in the
    // result need not match places between delimiters. Blanks inside a piece, as in c d, stay.
    EXPECT_EQ(ini.ReadList("S", "l"), (std::vector<std::string>{"a", "b", "c d"}));
    EXPECT_EQ(ini.ReadList("S", "m", "::"), (std::vector<std::string>{"x", "y", "z"}));
    // With no delimiter the value cannot be split and comes back as a single piece.
    EXPECT_EQ(ini.ReadList("S", "m", ""), (std::vector<std::string>{"x::y::::z"}));
    EXPECT_TRUE(ini.ReadList("S", "absent").empty());

    std::vector<std::string> walked;
    const auto collect = [&](std::string_view s) {
        walked.emplace_back(s);
        return true;
    };
    char buffer[16];
    // The result counts pieces, not bytes. In the buffer a NUL follows each piece and one more
    // ends the list, the form ForEachString walks.
    EXPECT_EQ(ini.ReadList("S", "l", buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 10), std::string("a\0b\0c d\0\0", 10));
    EXPECT_TRUE(CIni::ForEachString(buffer, collect));
    EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "c d"}));
    // Only whole pieces go into a small buffer, and the list still ends.
    char small[6];
    // The first two pieces take 4 bytes with their NULs, and the closing NUL makes 5. The piece c
    // d would need 4 more, so it is left out rather than cut.
    EXPECT_EQ(ini.ReadList("S", "l", small, sizeof small), 2u);
    EXPECT_EQ(std::string(small, 5), std::string("a\0b\0\0", 5));

    walked.clear();
    // A callback that returns false stops the walk and makes the whole call return false. The
    // piece it stopped at has been handed over already, so b is in the list and c d is not.
    EXPECT_FALSE(CIni::ForEachString(buffer, [&](std::string_view s) {
        walked.emplace_back(s);
        return s != "b";
    }));
    EXPECT_EQ(walked, (std::vector<std::string>{"a", "b"}));
    // No list and an empty list both count as walked to the end.
    EXPECT_TRUE(CIni::ForEachString(nullptr, collect));
    EXPECT_TRUE(CIni::ForEachString("\0", collect));
}

TEST(Ini, DuplicateAndRelocateKeys) {
    const std::string original = "[A]\nk=1\nt=old\n[B]\nx=2\n";
    // The names are IniText and not plain strings so that a row can also leave one out.
    struct KeyCase {
        const char* what;
        IniText sourceSection, sourceKey, targetSection, targetKey;
        bool failIfExists;
        bool relocate;
        bool result;
        std::string file;
    };
    // Where the result is false the file must equal the original, which for a move means that the
    // source key is still there. Without failIfExists an existing target is overwritten in place.
    // The same key in other letter case is source and target in one, and is refused.
    const KeyCase cases[] = {
        {"a copy into another section", "A", "k", "B", "y", false, false, true,
         "[A]\nk=1\nt=old\n[B]\nx=2\ny=1\n"},
        {"over an existing target", "a", "K", "A", "t", false, false, true, "[A]\nk=1\nt=1\n[B]\nx=2\n"},
        {"an existing target with failIfExists", "A", "k", "A", "t", true, false, false, original},
        {"the same key in other letter case", "A", "k", "a", "K", false, false, false, original},
        {"a missing source", "A", "absent", "B", "y", false, false, false, original},
        {"an absent name", "A", "k", std::nullopt, "y", false, false, false, original},
        {"a move into a new section", "A", "k", "C", "k", false, true, true,
         "[A]\nt=old\n[B]\nx=2\n[C]\nk=1\n"},
        {"a move refused by failIfExists", "A", "k", "A", "t", true, true, false, original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFileBytes(dir / "a.ini", original);
        CIni ini(dir / "a.ini");
        const bool result = c.relocate ? ini.RelocateKey(c.sourceSection, c.sourceKey, c.targetSection,
                                                         c.targetKey, c.failIfExists)
                                       : ini.DuplicateKey(c.sourceSection, c.sourceKey, c.targetSection,
                                                          c.targetKey, c.failIfExists);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ReadFileBytes(dir / "a.ini"), c.file);
    }
}

TEST(Ini, DuplicateAndRelocateSections) {
    // The comment, the blanks around the equals sign, the line without one and the empty line are
    // there to show what a copy carries over and what it leaves behind.
    const std::string original = "[A]\n; about k\nk = 1\nforeign\n\n[B]\nx=2\n[C]\ny=3\n";
    struct SectionCase {
        const char* what;
        IniText source, target;
        bool failIfExists;
        bool relocate;
        bool result;
        std::string file;
    };
    // A copy is written as plain lines: k = 1 becomes k=1, foreign stays, the comment and the
    // empty line go. A replaced target is removed first and comes back at the end of the file,
    // spelled as the caller gave it, so [B] becomes [b].
    const SectionCase cases[] = {
        {"a copy under a new name", "a", "D", false, false, true, original + "[D]\nk=1\nforeign\n"},
        {"the target is replaced", "A", "b", false, false, true,
         "[A]\n; about k\nk = 1\nforeign\n\n[C]\ny=3\n[b]\nk=1\nforeign\n"},
        {"an existing target with failIfExists", "A", "B", true, false, false, original},
        {"the same name in other letter case", "A", "a", false, false, false, original},
        {"a missing source", "Z", "D", false, false, false, original},
        {"an absent name", std::nullopt, "D", false, false, false, original},
        {"a move", "C", "E", false, true, true, "[A]\n; about k\nk = 1\nforeign\n\n[B]\nx=2\n[E]\ny=3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFileBytes(dir / "a.ini", original);
        CIni ini(dir / "a.ini");
        const bool result = c.relocate ? ini.RelocateSection(c.source, c.target, c.failIfExists)
                                       : ini.DuplicateSection(c.source, c.target, c.failIfExists);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ReadFileBytes(dir / "a.ini"), c.file);
    }
}

TEST(Ini, ValuesOfAnyBytesButLineBreaksRoundTrip) {
    TempDir dir;
    CIni ini(dir / "a.ini");
    // None of these begins or ends with a blank or stands in a matching pair of quotes, since
    // reading would take those off. The first has its length given because its NUL would otherwise
    // end it, and the fifth is split so that the letter e is not read as part of the escape before
    // it.
    const std::string values[] = {
        std::string("nul\0inside", 10),
        "=;#[]",
        "\"one quote",
        "quoted \"inside\" only",
        "Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x98\x80",
        "\xFF\xFE broken UTF-8",
        "tab\tinside",
        "100%",
        "back\\slash",
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(ini.WriteText("S", "k", value));
        EXPECT_EQ(ini.ReadText("S", "k"), value);
    }
}

TEST(Ini, FilesOfRandomBytesAreReadAndWrittenWithoutHarm) {
    TempDir dir;
    const std::string path = dir / "random.ini";
    // The seed is fixed and the generator's sequence is laid down by the standard, so a failure
    // can be found again by its round number.
    std::mt19937 random(20261215);
    // Bytes the format cares about come often, the rest now and then.
    const std::string likely = "[]=;#\r\n \tkKsS\0";
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 399, so empty files are among those that can come up.
        std::string bytes(random() % 400, '\0');
        for (auto& b : bytes) {
            b = (random() % 2) ? likely[random() % likely.size()] : static_cast<char>(random() % 256);
        }
        WriteFileBytes(path, bytes);
        CIni ini(path);
        // The results of these reads are not looked at: on random bytes there is no expected
        // value, and it is enough that the calls return.
        ini.ReadText("S", "k");
        ini.ReadInteger("s", "K", 0, 16);
        ini.ReadReal("S", "k", 0);
        ini.ReadFlag("S", "k", false);
        ini.ReadCharacter("S", "k", U'x');
        ini.ReadList("S", "k");
        std::uint8_t buffer[16];
        ini.ReadHexBytes("S", "k", buffer, sizeof buffer, 1);
        ini.ReadRectValue("S", "k", {});
        for (const auto& section : ini.ReadSectionNames()) {
            ini.ReadSectionLines(section);
            ini.ReadKeyNames(section);
        }
        // However broken the file, a key written must be found again. An assertion stops the test
        // here because the checks behind it build on this write.
        ASSERT_TRUE(ini.WriteText("S", "k", "v")) << "round " << round;
        EXPECT_EQ(ini.ReadText("S", "k"), "v") << "round " << round;
        EXPECT_TRUE(ini.RemoveKey("S", "k"));
        EXPECT_FALSE(ini.HasKey("S", "k")) << "round " << round;
        ini.DuplicateSection("S", "T", false);
        ini.RemoveSection("S");
        // The random bytes may hold several headers that count as S, in either letter case, and
        // removal has to have taken them together.
        EXPECT_FALSE(ini.HasSection("S")) << "round " << round;
    }
}

// A write that fails part way (here: the file size limit cuts the new file
// short, as a full disk would) returns false, leaves the old file as it
// was and no temporary file behind.
TEST(Ini, AFailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir / kOddFileName;
    // This file has 107 bytes, already more than the limit set below. That does no harm, as the
    // limit stops writing beyond it and not reading.
    const std::string original = "[S]\nk=" + std::string(100, 'o') + "\n";
    WriteFileBytes(path, original);
    CIni ini(path);

    // The new content would be 207 bytes, so a write gets going and breaks off after 50, rather
    // than failing when the file is opened.
    constexpr rlim_t kSmallFileLimit = 50;
    // Starts as true so that the check below can pass only through the result of the write.
    bool written = true;
    {
        // The block keeps the limit as short as possible: it holds for the whole process,
        // including output of the test program that goes to a file.
        test::ScopedFileSizeLimit limit(kSmallFileLimit);
        // Were the limit not in force, the write would succeed and the test would blame CIni for
        // it.
        ASSERT_TRUE(limit.ok());
        written = ini.WriteText("S", "k", std::string(200, 'n'));
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileBytes(path), original);
    // A temporary file, hidden or not, would be a second entry.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{kOddFileName}));

    // A path that names a folder is neither read nor replaced.
    std::filesystem::create_directory(dir / "folder.ini");
    CIni folder(dir / "folder.ini");
    EXPECT_FALSE(folder.WriteText("S", "k", "v"));
    // Putting a new file under this path must not succeed in taking the folder's place.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
}

TEST(Ini, AFolderThatCannotBeWrittenFailsTheWrite) {
    TempDir dir;
    const std::string folder = dir / "locked folder";
    const std::string path = folder + "/" + kOddFileName;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteFileBytes(path, "[S]\nk=1\n");
    // The file itself stays writable: only a new file beside it is refused.
    chmod(path.c_str(), 0666);
    // Lets a user other than the owner pass through to the locked folder, so that a failure comes
    // from the missing right to write and not from the way there.
    chmod(dir.path().c_str(), 0755);
    if (geteuid() != 0) {
        // An ordinary user owns the folder and could write to it at 0755, so the right is taken
        // away. For root the mode bits are no barrier, and the folder is left at 0755, where other
        // users may read but not write.
        chmod(folder.c_str(), 0555);
    }
    // The outcome comes back as one number, so both answers are packed into bits: 1 for read, 2
    // for written. 1 is wanted; 3 would mean the write went through, and 0 that the file could not
    // even be read.
    const int outcome = test::RunWithoutWriteAccess([&] {
        CIni ini(path);
        constexpr int kRead = 1, kWritten = 2;
        return (ini.ReadText("S", "k") == "1" ? kRead : 0) | (ini.WriteText("S", "k", "2") ? kWritten : 0);
    });
    // Comes before the checks, so that the folder can be emptied again however they turn out.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(outcome, 1) << "the child reads the file and fails to write it";
    EXPECT_EQ(ReadFileBytes(path), "[S]\nk=1\n");
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{kOddFileName}));
}

} // namespace
} // namespace orvane
