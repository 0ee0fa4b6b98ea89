// The version record that the build embeds in a program, read back from the
// program file.

#include "tests/support/build_paths.h"
#include "tests/updater/updater_test_support.h"
#include "updater/auto_updater.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// A record as the build lays it out, assembled here at run time so that this
// test program never carries a whole one of its own: the marker
// "\x7f" "ORVANE-VERSION" "\x01", four 16-bit parts least significant byte
// first, the same eight bytes inverted.
std::string Record(unsigned major, unsigned minor, unsigned build, unsigned revision,
                   bool validCheck = true) {
    std::string record = std::string(1, '\x7f') + "ORVANE-VERSION" + '\x01';
    std::string parts;
    for (const unsigned part : {major, minor, build, revision}) {
        parts += static_cast<char>(part & 0xff);
        parts += static_cast<char>(part >> 8);
    }
    std::string check;
    for (const char byte : parts) {
        check += static_cast<char>(~byte);
    }
    if (!validCheck) {
        check[0] = static_cast<char>(check[0] ^ 1);
    }
    return record + parts + check;
}

TEST(VersionRecordTest, BuiltProgramsCarryTheVersionTheBuildGaveThem) {
    struct Case {
        const char* program;
        const char* expected;
    };
    const Case cases[] = {
        {orvane::test::kUpdaterProbe, "1.0.10"},      // built as 1.0.10.7 and signed afterwards
        {orvane::test::kUpdaterProbeUnversioned, ""}, // built as 0.0.0.0
        {orvane::test::kUnsignedTestInstaller, ""},   // built without a record
        {"/nonexistent/updater_probe", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(GetFileVersionString(c.program), c.expected);
    }
}

TEST(VersionRecordTest, FindsTheFirstWholeRecordAnywhereInTheFile) {
    TempDir folder;
    const std::string awkward = folder / kAwkwardFolderName;
    fs::create_directory(awkward);
    const std::string filler(64 * 1024 - 20, 'x'); // puts the next record across the reader's block edge
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"alone", Record(3, 7, 21, 9), "3.7.21"},
        {"across a block edge", filler + Record(2, 0, 5, 0), "2.0.5"},
        {"parts above 255", "ELF" + Record(258, 1, 65535, 0) + "tail", "258.1.65535"},
        {"revision only", Record(0, 0, 0, 4), "0.0.0"},
        {"all zero", Record(0, 0, 0, 0), ""},
        {"damaged check, then a whole one", Record(9, 9, 9, 9, false) + Record(1, 2, 3, 4), "1.2.3"},
        {"damaged check only", Record(9, 9, 9, 9, false), ""},
        {"cut short", Record(1, 2, 3, 4).substr(0, 30), ""},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = awkward + "/program 100%.exe";
        WriteFileBytes(file, c.bytes);
        EXPECT_EQ(GetFileVersionString(file), c.expected);
    }
}

} // namespace
} // namespace orvane::test
