/*
 * Pins down how the settings store behaves on disk, by comparing what GetSetting returns with the
 * files, modes and links found below the config folder. The fixture gives each test a fresh
 * XDG_CONFIG_HOME, where the store appears as Fax, then a folder per section, then a file per
 * value. Several tests plant files, folders or links by hand and often call GetSetting first,
 * because even a read creates the section folder they need. The cases cover exact bytes, the
 * length limit, unusual names, permissions, links and failures.
 */
#include "cloudclient/settings_store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestValue = 1999;
// The usual limit for one path component on Linux file systems; longer names have to be shortened
// by the store.
constexpr std::size_t kLongestFileName = 255;
constexpr int kUserOnlyFolder = 0700;
constexpr int kUserOnlyFile = 0600;
constexpr int kOpenFolder = 0755;
constexpr int kOpenFile = 0644;
constexpr int kFirstNonNulByte = 1;
constexpr int kLastByte = 255;

// Sets the process umask for the lifetime of the guard.
class ScopedUmask {
public:
    // umask() returns the mask it replaces, which the destructor puts back. The mask belongs to
    // the whole process, so other threads see the change as well.
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// Every test works on a store of its own below a config folder that does
// not exist yet.
class SettingsStoreTest : public ::testing::Test {
protected:
    std::string Store() const { return config_ + "/Fax"; }
    // The file of a section and name that encoding leaves unchanged.
    std::string PlainValueFile(const std::string& section, const std::string& name) const {
        // An empty name gives the section folder itself, with a trailing slash; several tests use
        // it that way.
        return Store() + "/" + section + "/" + name;
    }

    TempDir temp_;
    const std::string config_ = temp_ / "config";
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_};
    // No session bus: credentials are plain files here like every other
    // value (credential_store_test.cpp covers the keyring).
    ScopedEnv noSessionBus_{"DBUS_SESSION_BUS_ADDRESS", ""};
    ScopedEnv noRuntimeBus_{"XDG_RUNTIME_DIR", temp_ / "runtime"};
};

bool IsFolder(const std::string& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a link to a folder does not count as a folder here.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymlink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string AllBytesButNul() {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = kFirstNonNulByte; byte <= kLastByte; ++byte) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

// The entries of a folder, without descending.
std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.insert(entry.path().filename().string());
    }
    return entries;
}

// Accepts names that are a single path component of 1 to 255 bytes from a small ASCII set. A dot
// is refused at any position, which rules out "..", hidden names and the store's dot-prefixed
// temporary files.
bool IsSafeFileName(const std::string& name) {
    if (name.empty() || name.size() > kLongestFileName || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-' || c == '%' || c == '@' || c == '~';
        if (!safe) {
            return false;
        }
    }
    return true;
}

TEST_F(SettingsStoreTest, ValuesAreStoredAndReadBackByteForByte) {
    struct Case {
        std::string value;
        std::string expectedRead;
    };
    // The UTF-8 literal is split before the "e" because a hex escape takes in all hex digits that
    // follow, and \x9Fe would be one escape.
    const std::vector<Case> cases = {
        {"", ""},
        {"first line\nsecond line\r\n", "first line\nsecond line\r\n"},
        {"key=value=more", "key=value=more"},
        {"a;b;;c;", "a;b;;c;"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x93\xA0",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x93\xA0"},
        {"  padded\t ", "  padded\t "},
        {AllBytesButNul(), AllBytesButNul()},
        {std::string(kLongestValue, 'x'), std::string(kLongestValue, 'x')},
        // Stored as given, but too long to read back.
        {std::string(kLongestValue + 1, 'y'), ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string name = "Value" + std::to_string(i);
        SetSetting(kSettingsSection, name, cases[i].value);
        EXPECT_EQ(GetSetting(kSettingsSection, name), cases[i].expectedRead);
        // Compares the raw file too: the store adds no terminator or line break, and the 2000-byte
        // value is there in full although it reads as empty.
        EXPECT_EQ(ReadFileBytes(PlainValueFile(kSettingsSection, name)), cases[i].value);
    }
}

TEST_F(SettingsStoreTest, StoredTerminatorIsDroppedOnceAndLengthLimitApplies) {
    struct Case {
        std::string fileBytes;
        std::string expectedRead;
    };
    const std::string longest(kLongestValue, 'k');
    // Strings with NUL bytes are built with an explicit length, since a plain literal would stop
    // at the first one. One final NUL is dropped before the limit applies: 1999 bytes plus NUL
    // read as 1999, while 2000 plus NUL still leave 2000 and read as empty.
    const std::vector<Case> cases = {
        {std::string("abc\0", 4), "abc"}, {std::string("abc\0\0", 5), std::string("abc\0", 4)},
        {longest + '\0', longest},        {longest + 'k', ""},
        {longest + 'k' + '\0', ""},       {std::string(3 * kLongestValue, 'k'), ""},
    };
    // Creates the section folder, so that files can be planted in it.
    GetSetting(kSettingsSection, "Anything");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string name = "Planted" + std::to_string(i);
        WriteFileBytes(PlainValueFile(kSettingsSection, name), cases[i].fileBytes);
        EXPECT_EQ(GetSetting(kSettingsSection, name), cases[i].expectedRead);
    }
}

TEST_F(SettingsStoreTest, MissingValueReadsEmptyAndCreatesItsSection) {
    // Not even the config folder exists at the start, so the single read below has to create the
    // whole chain down to the section.
    ASSERT_FALSE(FileExists(config_));
    EXPECT_EQ(GetSetting("Fresh", "Missing"), "");
    EXPECT_TRUE(IsFolder(PlainValueFile("Fresh", "")));
    EXPECT_FALSE(FileExists(PlainValueFile("Fresh", "Missing")));
    EXPECT_EQ(SettingsStoreFolder(), Store() + "/");
}

TEST_F(SettingsStoreTest, HostileNamesStayInsideTheStoreAndApart) {
    // If a dot became %2E while '%' was left alone, "a.b" and "a%2Eb" would end up in one file.
    // The names of 1000 bytes differ only in their last or first byte, so cutting either end off
    // would merge two of them.
    const std::vector<std::string> names = {
        "../x", "a/b", "..", ".", "=", "x\ny", "", "/", "a\\b", "a b",
        // Names an encoding could confuse with each other or with its own marks.
        "a.b", "a%2Eb", "a%2eb", "%", "%25", "@", "%40", "~", ".tmp-0", "username", "\xC3\xA9", "\xFF",
        // Around the length where names get shortened, and long names that
        // differ in one byte only, at either end.
        std::string(200, 'b'), std::string(201, 'b'), std::string(1000, 'n'), std::string(999, 'n') + "o",
        "o" + std::string(999, 'n')};
    const std::vector<std::string> sections = {"../escape", "a/b", "..", "", std::string(300, 's')};

    std::map<std::string, std::map<std::string, std::string>> expected;
    int counter = 0;
    auto store = [&](const std::string& section, const std::string& name) {
        // The counter makes each value unique, so two names that share a file show up as a wrong
        // value.
        const std::string value = "value " + std::to_string(counter++) + "\n";
        SetSetting(section, name, value);
        expected[section][name] = value;
    };
    // Differs from "username" in the list only by case, so the two must not share a file.
    store(kSettingsSection, "USERNAME");
    store(kSettingsSection, "PASSWORD");
    for (const auto& name : names) {
        store(kSettingsSection, name);
    }
    for (const auto& section : sections) {
        store(section, "../x");
        store(section, "");
    }

    // Reads start after the last write, so a write that replaced another name's value is noticed.
    for (const auto& [section, values] : expected) {
        for (const auto& [name, value] : values) {
            SCOPED_TRACE("section '" + section + "' name '" + name + "'");
            EXPECT_EQ(GetSetting(section, name), value);
        }
    }

    // Nothing outside the store, only section folders in it and only value
    // files in those, one per name.
    std::map<std::string, std::size_t> filesPerSection;
    // Walks the whole temporary folder, not just the store, so that a name such as "../escape"
    // that climbed out would be found. Each entry is judged by its depth: config and Fax, then
    // section folders, then value files.
    for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
        const std::string path = entry.path().string();
        const fs::path parent = entry.path().parent_path();
        SCOPED_TRACE(path);
        EXPECT_FALSE(entry.is_symlink());
        if (path == config_ || path == Store()) {
            EXPECT_TRUE(entry.is_directory());
        } else if (parent == Store()) {
            EXPECT_TRUE(entry.is_directory());
            EXPECT_TRUE(IsSafeFileName(entry.path().filename().string()));
            // The lookup alone creates an entry with count 0, so a section folder without files is
            // counted too.
            filesPerSection[path];
        } else if (parent.parent_path() == Store()) {
            EXPECT_TRUE(entry.is_regular_file());
            EXPECT_TRUE(IsSafeFileName(entry.path().filename().string()));
            ++filesPerSection[parent.string()];
        } else {
            ADD_FAILURE() << "outside the store";
        }
    }
    // The encoded folder names are not known here, so only the counts are compared. The 27 listed
    // names plus USERNAME and PASSWORD make 29, and the five other sections hold 2 each: {2, 2, 2,
    // 2, 2, 29}. A multiset keeps the repeated 2s.
    std::multiset<std::size_t> valuesPerSection;
    for (const auto& [section, values] : expected) {
        valuesPerSection.insert(values.size());
    }
    std::multiset<std::size_t> filesFound;
    for (const auto& [folder, count] : filesPerSection) {
        filesFound.insert(count);
    }
    EXPECT_EQ(filesFound, valuesPerSection);
}

TEST_F(SettingsStoreTest, StoreIsUserOnlyWhateverTheUmask) {
    // With a mask of 0 nothing is filtered out, so the modes checked below come from the store's
    // own calls.
    const ScopedUmask openUmask(0);
    SetSetting(kSettingsSection, "PASSWORD", "application key");
    // The second write replaces an existing file, and the mode has to hold for the replacement as
    // well.
    SetSetting(kSettingsSection, "PASSWORD", "application key, renewed");
    EXPECT_EQ(FileMode(Store()), kUserOnlyFolder);
    EXPECT_EQ(FileMode(PlainValueFile(kSettingsSection, "")), kUserOnlyFolder);
    EXPECT_EQ(FileMode(PlainValueFile(kSettingsSection, "PASSWORD")), kUserOnlyFile);
    EXPECT_EQ(GetSetting(kSettingsSection, "PASSWORD"), "application key, renewed");
}

TEST_F(SettingsStoreTest, WiderFoldersOfTheUserAreTightened) {
    const std::string section = PlainValueFile(kSettingsSection, "");
    fs::create_directories(section);
    // Set explicitly, because the umask may have made the new folders narrower than 0755 already.
    fs::permissions(Store(), static_cast<fs::perms>(kOpenFolder));
    fs::permissions(section, static_cast<fs::perms>(kOpenFolder));
    WriteFileBytes(PlainValueFile(kSettingsSection, "USERNAME"), "old user");
    fs::permissions(PlainValueFile(kSettingsSection, "USERNAME"), static_cast<fs::perms>(kOpenFile));
    ASSERT_EQ(FileMode(Store()), kOpenFolder);

    // A read is enough to bring both folders from 0755 to 0700. The value file is checked only
    // after the write further down.
    EXPECT_EQ(GetSetting(kSettingsSection, "USERNAME"), "old user");
    EXPECT_EQ(FileMode(Store()), kUserOnlyFolder);
    EXPECT_EQ(FileMode(section), kUserOnlyFolder);

    SetSetting(kSettingsSection, "USERNAME", "new user");
    EXPECT_EQ(FileMode(PlainValueFile(kSettingsSection, "USERNAME")), kUserOnlyFile);
}

TEST_F(SettingsStoreTest, LinksPlantedInTheStoreAreNotFollowed) {
    const std::string outside = temp_ / "outside";
    fs::create_directories(outside);
    WriteFileBytes(outside + "/secret", "not a setting");
    // The section folder must exist before a link can be placed in it.
    GetSetting(kSettingsSection, "Anything");

    const std::string linkedValue = PlainValueFile(kSettingsSection, "Linked");
    fs::create_symlink(outside + "/secret", linkedValue);
    EXPECT_EQ(GetSetting(kSettingsSection, "Linked"), "");
    // The write has to replace the link itself: the target keeps its text and a regular value
    // takes the link's place.
    SetSetting(kSettingsSection, "Linked", "own value");
    EXPECT_EQ(ReadFileBytes(outside + "/secret"), "not a setting");
    EXPECT_FALSE(IsSymlink(linkedValue));
    EXPECT_EQ(GetSetting(kSettingsSection, "Linked"), "own value");

    // The same for a linked section: the write is dropped without an error, and the folder behind
    // the link still holds only its one file.
    fs::create_symlink(outside, Store() + "/LinkedSection");
    SetSetting("LinkedSection", "Name", "lost");
    EXPECT_EQ(GetSetting("LinkedSection", "Name"), "");
    EXPECT_EQ(FolderEntries(outside), std::set<std::string>{"secret"});
}

TEST_F(SettingsStoreTest, FailuresAreSilentAndLeaveNothingBehind) {
    GetSetting(kSettingsSection, "Anything");
    // A folder where the value file belongs: the new value cannot be put in place.
    fs::create_directories(PlainValueFile(kSettingsSection, "Busy"));
    EXPECT_NO_THROW(SetSetting(kSettingsSection, "Busy", "value"));
    EXPECT_EQ(GetSetting(kSettingsSection, "Busy"), "");
    // Only the planted folder may remain; a temporary file from the failed write would appear here
    // as a second entry.
    EXPECT_EQ(FolderEntries(PlainValueFile(kSettingsSection, "")), std::set<std::string>{"Busy"});

    // A file where the config folder belongs: there is no store at all.
    const TempDir other;
    const std::string notAFolder = other / "config";
    WriteFileBytes(notAFolder, "plain file");
    // Declared after `other`, so it is destroyed first and the variable is restored before that
    // folder goes.
    const ScopedEnv brokenHome("XDG_CONFIG_HOME", notAFolder);
    EXPECT_NO_THROW(SetSetting(kSettingsSection, "Name", "value"));
    EXPECT_EQ(GetSetting(kSettingsSection, "Name"), "");
    // The file in the way must survive: the store neither replaces it with a folder nor writes
    // into it.
    EXPECT_EQ(ReadFileBytes(notAFolder), "plain file");
}

} // namespace
} // namespace orvane::test
