// DownloadAndInstall against the substitute service. Refusals run in this
// test program (signed by the development publisher at build time); what
// ends a process runs in updater_probe.

#include "platform/file_descriptor.h"
#include "platform/message_service.h"
#include "platform/process_runner.h"
#include "platform/wait_cursor.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/noexec_mount.h"
#include "tests/support/required_condition.h"
#include "tests/updater/updater_test_support.h"
#include "updater/auto_updater.h"
#include "updater/installer_signature.h"
#include "updater/network_state.h"
#include "updater/openssl_support.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <thread>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLocalName = "tideupdate.exe";
constexpr const char* kMarkVariable = "ORVANE_TEST_INSTALLER_MARK";
constexpr auto kMarkPatience = std::chrono::seconds(20);
// How long a test looks for the mark of an installer that must not start.
constexpr auto kAbsentMarkPatience = std::chrono::seconds(2);
// The pieces in which the swap test's service sends the installer, each after
// a short pause: enough for the download to be seen coming in. Counted in
// pieces, not bytes, because the sanitized build's installer is sixty times
// the size of the normal one.
constexpr std::size_t kSwapDownloadPieces = 400;
constexpr std::size_t kSmallestPieceBytes = 64;
constexpr const char* kErrorPage = "<!DOCTYPE html><html><head><title>Service unavailable</title></head>"
                                   "<body><h1>The download store is being serviced</h1></body></html>\n";
// The signature trailer: the DER length (4 bytes, most significant first)
// and "OrvSig01".
constexpr std::size_t kTrailerBytes = 12;

// A private folder with an awkward name as both the session's runtime
// folder (where the installer is stored) and $TMPDIR, and a mark file the
// test installer would write, for one test.
class InstallerDownloadTest : public ::testing::Test {
protected:
    InstallerDownloadTest()
        : tmp_(MakeAwkwardFolder(folder_)), tmpdir_("TMPDIR", tmp_), runtime_("XDG_RUNTIME_DIR", tmp_),
          cache_("XDG_CACHE_HOME", folder_ / "cache home"), mark_(kMarkVariable, folder_ / "mark") {}

    static std::string MakeAwkwardFolder(const TempDir& folder) {
        const std::string path = folder / kAwkwardFolderName;
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    void SetUp() override { ORVANE_REQUIRE(IsMachineConnected(), kNeedsNetworkInterface); }
    std::string LocalFile() const { return tmp_ + "/" + kLocalName; }
    // Where the installer goes when the runtime folder has no room for it.
    std::string CacheFile() const { return folder_ / "cache home/orvane-tidewatch/" + kLocalName; }
    std::string MarkFile() const { return folder_ / "mark"; }

    TempDir folder_;
    std::string tmp_;
    ScopedEnv tmpdir_;
    ScopedEnv runtime_;
    ScopedEnv cache_;
    ScopedEnv mark_;
};

// A signed file taken apart: the signed content, the DER signature.
struct SignedParts {
    std::string content;
    std::string der;
};

SignedParts Split(const std::string& signedBytes) {
    const auto* trailer =
        reinterpret_cast<const unsigned char*>(signedBytes.data() + signedBytes.size() - kTrailerBytes);
    const std::size_t derBytes = (std::size_t{trailer[0]} << 24) | (std::size_t{trailer[1]} << 16) |
                                 (std::size_t{trailer[2]} << 8) | trailer[3];
    const std::size_t contentBytes = signedBytes.size() - kTrailerBytes - derBytes;
    return {signedBytes.substr(0, contentBytes), signedBytes.substr(contentBytes, derBytes)};
}

std::string Trailer(std::size_t derBytes) {
    std::string trailer;
    for (const int shift : {24, 16, 8, 0}) {
        trailer += static_cast<char>((derBytes >> shift) & 0xff);
    }
    return trailer + "OrvSig01";
}

std::string Joined(const std::string& content, const std::string& der) {
    return content + der + Trailer(der.size());
}

// The DER signature `der` changed by `graft` in its parts that the signature
// does not cover, and encoded again.
std::string Grafted(const std::string& der, const std::function<void(CMS_ContentInfo*)>& graft) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    if (!cms) {
        ADD_FAILURE() << "the signature cannot be read";
        return der;
    }
    graft(cms.get());
    unsigned char* encoded = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &encoded);
    std::string result(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(std::max(length, 0)));
    OPENSSL_free(encoded);
    return result;
}

void AddUnsignedAttribute(CMS_ContentInfo* cms) {
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    const std::string payload = "#!/bin/sh\nanyone's bytes\n";
    EXPECT_EQ(CMS_unsigned_add1_attr_by_txt(signer, "1.2.3.4.5", V_ASN1_OCTET_STRING, payload.data(),
                                            static_cast<int>(payload.size())),
              1);
}

void AddCertificateOfAnotherPublisher(CMS_ContentInfo* cms) {
    BioPtr in(BIO_new_file(DevCertFile("other-publisher").c_str(), "r"));
    X509Ptr other(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
    ASSERT_TRUE(other);
    EXPECT_EQ(CMS_add1_cert(cms, other.get()), 1);
}

void AddRevocationListOfAnotherPublisher(CMS_ContentInfo* cms) {
    BioPtr keyIn(BIO_new_file(DevKeyFile("other-publisher").c_str(), "r"));
    PkeyPtr key(keyIn ? PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr) : nullptr);
    X509_CRL* crl = X509_CRL_new();
    ASSERT_TRUE(key && crl);
    X509_NAME* issuer = X509_NAME_new();
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("anyone"),
                               -1, -1, 0);
    X509_CRL_set_issuer_name(crl, issuer);
    X509_NAME_free(issuer);
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    X509_CRL_set1_lastUpdate(crl, now);
    ASN1_TIME_free(now);
    EXPECT_GT(X509_CRL_sign(crl, key.get(), EVP_sha256()), 0);
    EXPECT_EQ(CMS_add1_crl(cms, crl), 1);
    X509_CRL_free(crl);
}

// An installer signed with the development publisher's key under a
// certificate made with `terms` (and otherwise as the real one).
std::string SignedUnderTerms(const std::string& folder, const CertificateTerms& terms) {
    const std::string certificate = folder + "/terms.pem";
    WriteDevPublisherCertificate(certificate, terms);
    return SignedWithFiles(UnsignedInstallerBytes(), DevKeyFile("publisher"), certificate,
                           "orvane-print-driver", "1.0.12.0");
}

bool PassesTheCheck(const std::string& folder, const std::string& bytes) {
    const std::string file = folder + "/checked.exe";
    WriteFileBytes(file, bytes);
    FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return VerifiedSignatureOf(fd.get()).has_value();
}

// Counts how often the wait cursor is shown and restored, for one test.
class WaitCursorCounter {
public:
    WaitCursorCounter() {
        SetWaitCursorHooks([this] { ++shown; }, [this] { ++restored; });
    }
    ~WaitCursorCounter() { SetWaitCursorHooks({}, {}); }
    WaitCursorCounter(const WaitCursorCounter&) = delete;
    WaitCursorCounter& operator=(const WaitCursorCounter&) = delete;

    int shown = 0;
    int restored = 0;
};

// DownloadAndInstall in this test program. Were the installer started, the
// process would end with status 0 and the test would seem to pass; the exit
// wait turns that into a failure of the case at hand, and 0 is returned.
int DownloadWithoutExit(CAutoUpdater& updater) {
    struct InstallerStarted {};
    updater.SetExitWait([](int) { throw InstallerStarted(); });
    try {
        return updater.DownloadAndInstall();
    } catch (const InstallerStarted&) {
        ADD_FAILURE() << "the installer was started: the test program would end here";
        return 0;
    }
}

int DownloadWithoutExit() {
    CAutoUpdater updater;
    return DownloadWithoutExit(updater);
}

TEST_F(InstallerDownloadTest, InstallersNotSignedByThisProgramsPublisherAreDeletedAndNeverStarted) {
    const std::string good = SignedInstallerBytes();
    const SignedParts parts = Split(good);
    ASSERT_EQ(Joined(parts.content, parts.der), good) << "the served installer is not signed as expected";
    ASSERT_EQ(Grafted(parts.der, [](CMS_ContentInfo*) {}), parts.der)
        << "a signature read and written again differs";
    std::string oneByteChanged = good;
    oneByteChanged[parts.content.size() / 3] ^= 0x20;
    // Certificates of the test's own for the publisher's key, issued by its
    // authority: with the real terms the check passes, so each refusal below
    // is for the one term that differs.
    ASSERT_TRUE(PassesTheCheck(folder_.path(), SignedUnderTerms(folder_.path(), {})));
    const std::string olderVersionJson =
        R"({"printDriverVersion": {"value": "1.0.9", "updatedAt": "2026-11-30T12:00:00Z"}})";
    struct Case {
        const char* name;
        std::string offered;
        std::optional<std::string> serverJson = std::nullopt;
    };
    const Case cases[] = {
        {"unsigned", UnsignedInstallerBytes()},
        {"signed by another publisher", SignedWith(UnsignedInstallerBytes(), "other-publisher")},
        {"one byte changed after signing", oneByteChanged},
        {"signature cut short", good.substr(0, good.size() - 100)},
        {"signature shortened, trailer to match",
         Joined(parts.content, parts.der.substr(0, parts.der.size() - 40))},
        {"signature moved onto other content", Joined(kErrorPage, parts.der)},
        {"signature of the installer twice", Joined(parts.content + parts.der, parts.der)},
        {"an HTML error page", kErrorPage},
        {"an empty file", ""},
        {"bytes grafted into an unsigned attribute",
         Joined(parts.content, Grafted(parts.der, AddUnsignedAttribute))},
        {"a second certificate grafted in",
         Joined(parts.content, Grafted(parts.der, AddCertificateOfAnotherPublisher))},
        {"a revocation list grafted in",
         Joined(parts.content, Grafted(parts.der, AddRevocationListOfAnotherPublisher))},
        {"a version the service did not announce",
         SignedWith(UnsignedInstallerBytes(), "publisher", "orvane-print-driver", "1.0.13.0")},
        {"another revision of the announced release",
         SignedWith(UnsignedInstallerBytes(), "publisher", "orvane-print-driver", "1.0.12.5")},
        {"an older version, the service announcing it",
         SignedWith(UnsignedInstallerBytes(), "publisher", "orvane-print-driver", "1.0.9.0"),
         olderVersionJson},
        {"tidewatch itself", ReadFileBytes(std::string(orvane::test::kInstallDir) + "/tidewatch")},
        {"the test installer as built", BuiltTestInstallerBytes()},
        {"another product of the announced version",
         SignedWith(UnsignedInstallerBytes(), "publisher", "orvane-test-installer", "1.0.12.0")},
        {"a certificate without code signing use",
         SignedUnderTerms(folder_.path(), {.extendedKeyUsage = "serverAuth"})},
        {"a certificate that has expired",
         SignedUnderTerms(folder_.path(), {.notBeforeDays = -60, .notAfterDays = -1})},
        {"a certificate not valid yet",
         SignedUnderTerms(folder_.path(), {.notBeforeDays = 1, .notAfterDays = 60})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(MarkFile()); // a case that failed must not fail the next
        TempDir caseFolder;
        FaxServiceProcess service({.fixtures = MakeFixtures(caseFolder, c.offered, c.serverJson)});
        ScopedUpdaterAddresses addresses(service);
        ScopedMessageRecorder messages;
        CAutoUpdater updater;
        EXPECT_EQ(DownloadWithoutExit(updater), DownloadFailed);
        EXPECT_EQ(updater.FailureText(), "The update could not be checked; it was not started.");
        EXPECT_FALSE(FileExists(LocalFile())) << "a refused installer must be deleted";
        EXPECT_FALSE(FileExists(MarkFile())) << "a refused installer must never run";
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST_F(InstallerDownloadTest, ABrokenConnectionLeavesNoFileBehind) {
    const std::string offered = SignedInstallerBytes();
    TempDir caseFolder;
    FaxServiceProcess service({.extraArguments = {"--cut-reply", "--fault-path", "/Veltro-storage/"},
                               .fixtures = MakeFixtures(caseFolder, offered)});
    ScopedUpdaterAddresses addresses(service);
    WriteFileBytes(LocalFile(), "an older download");
    ScopedMessageRecorder messages;
    WaitCursorCounter cursor;
    std::vector<std::pair<std::uint64_t, std::int64_t>> progress;
    CAutoUpdater updater;
    updater.SetProgressListener(
        [&](std::uint64_t received, std::int64_t total) { progress.emplace_back(received, total); });

    EXPECT_EQ(DownloadWithoutExit(updater), DownloadFailed);
    // The service sends the first half of what it announced, then closes:
    // that half is of no use, and neither is the earlier download.
    EXPECT_FALSE(FileExists(LocalFile()));
    EXPECT_FALSE(FileExists(CacheFile()));
    EXPECT_FALSE(FileExists(MarkFile()));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(cursor.shown, 1);
    EXPECT_EQ(cursor.restored, 1);
    // While the request opens the size is unknown; from its start on it is the announced one.
    const auto announced =
        std::find_if(progress.begin(), progress.end(), [](const auto& p) { return p.second >= 0; });
    ASSERT_NE(announced, progress.end());
    EXPECT_EQ(*announced, std::make_pair(std::uint64_t{0}, static_cast<std::int64_t>(offered.size())));
    EXPECT_LE(progress.back().first, offered.size() / 2);
}

TEST_F(InstallerDownloadTest, ATemporaryFolderThatCannotBeWrittenFailsQuietly) {
    TempDir caseFolder;
    FaxServiceProcess service({.fixtures = MakeFixtures(caseFolder, SignedInstallerBytes())});
    ScopedUpdaterAddresses addresses(service);
    // A folder below a regular file can never be made or written, not even
    // by root.
    WriteFileBytes(folder_ / "a file", "not a folder");
    ScopedEnv unwritable("TMPDIR", folder_ / "a file" + "/tmp");
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", folder_ / "a file" + "/runtime");
    ScopedEnv noCache("XDG_CACHE_HOME", folder_ / "a file" + "/cache");
    ScopedMessageRecorder messages;
    WaitCursorCounter cursor;
    CAutoUpdater updater;
    EXPECT_EQ(DownloadWithoutExit(updater), DownloadFailed);
    EXPECT_EQ(updater.FailureText(),
              "There is no room for the update in your runtime or cache folder; it was not downloaded.");
    EXPECT_FALSE(FileExists(MarkFile()));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(cursor.shown, cursor.restored);
}

TEST_F(InstallerDownloadTest, UnopenableInstallerUrlIsReportedOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        std::string downloadBase; // relative to the service's address, or a whole URL
    };
    const Case cases[] = {
        {"no such file (404)", {}, "/Veltro-storage/downloads/missing/"},
        {"server error (500)", {"--http500"}, "/Veltro-storage/downloads/"},
        {"stalled service", {"--delay-ms", "30000"}, "/Veltro-storage/downloads/"},
        {"plain HTTP", {}, "http://"},
    };
    ScopedEnv stall("ORVANE_STALL_SECONDS", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.faults;
        arguments.insert(arguments.end(), {"--fault-path", "/Veltro-storage/"});
        FaxServiceProcess service({.extraArguments = arguments});
        ScopedUpdaterAddresses addresses(service);
        const std::string base =
            c.downloadBase == "http://"
                ? "http://127.0.0.1:" + std::to_string(service.port()) + "/Veltro-storage/downloads/"
                : service.baseUrl() + c.downloadBase;
        ScopedEnv download("ORVANE_DOWNLOAD_BASE", base);
        ScopedMessageRecorder messages;
        WaitCursorCounter cursor;

        EXPECT_EQ(DownloadWithoutExit(), OpenFailed);
        EXPECT_EQ(cursor.shown, 0) << "nothing is transferred, so there is nothing to wait for";
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, "Lumio");
        EXPECT_EQ(messages.shown[0].text, "Kindly check whether update file is available.");
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
        EXPECT_FALSE(FileExists(LocalFile()));
    }
}

// What lies at the local path before the download: the file that comes is
// always a new one of the updater's own.
TEST_F(InstallerDownloadTest, SignedInstallerIsStartedAndTheProcessEnds) {
    const std::string offered = SignedInstallerBytes();
    const std::string victim = folder_ / "victim.txt";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"a partial earlier download", [&] { WriteFileBytes(LocalFile(), offered.substr(0, 1000)); }},
        {"a link to another file", [&] { fs::create_symlink(victim, LocalFile()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(victim, "not to be touched");
        fs::remove(MarkFile());
        fs::remove(LocalFile());
        c.plant();
        FaxServiceProcess service;
        ScopedUpdaterAddresses addresses(service);

        const ProbeRun run = RunProbe(orvane::test::kUpdaterProbe, "install");
        ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
        EXPECT_EQ(*run.exitCode, 0);
        ASSERT_TRUE(WaitForMark(MarkFile(), kMarkPatience))
            << "the installer left no mark in " << kMarkPatience.count() << " s";
        EXPECT_EQ(ReadFileBytes(MarkFile()), "started as " + LocalFile() + "\n");
        // It runs from its sealed copy; the download is gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(LocalFile())));
        EXPECT_EQ(ReadFileBytes(victim), "not to be touched");
        // The exit wait, then the run time's normal exit; the last progress
        // report told the whole size.
        const std::string size = std::to_string(offered.size());
        ASSERT_EQ(run.report.size(), 3u);
        EXPECT_EQ(run.report[0], "exit wait 5000");
        EXPECT_TRUE(run.report[1].starts_with("progress " + size + " of " + size + " in ")) << run.report[1];
        EXPECT_EQ(run.report[2], "exit handlers ran");
    }
}

// A checked installer that is a script starts (its interpreter reads it
// through the descriptor that was checked), as does one downloaded into a
// noexec folder (it runs from its sealed copy in memory); one the system
// will not run is told to the user and ends the operation with a failure,
// never with 0.
TEST_F(InstallerDownloadTest, TheStartOfACheckedInstallerIsReportedAsItWent) {
    ORVANE_REQUIRE(geteuid() == 0, "mounting a noexec folder needs root");
    const std::string noexecFolder = folder_ / "noexec runtime";
    ScopedNoexecMount noexec(noexecFolder);
    ORVANE_REQUIRE(noexec.mounted(), "a noexec tmpfs cannot be mounted here");
    const std::string script =
        "#!/bin/sh\nprintf 'started as %s\\n' \"$0\" > \"$ORVANE_TEST_INSTALLER_MARK\"\nexit 0\n";
    struct Case {
        const char* name;
        std::string offered;
        std::string runtimeFolder;
        int exitCode;
        std::string firstReport;
        std::optional<std::string> markStart; // nullopt: it must never run
    };
    const Case cases[] = {
        {"a shell script", SignedWith(script, "publisher"), tmp_, 0, "exit wait 5000", "started as /dev/fd/"},
        // The checked copy lives in memory: the download's folder has no say.
        {"a program downloaded into a noexec folder", SignedInstallerBytes(), noexecFolder, 0,
         "exit wait 5000", "started as " + noexecFolder + "/tideupdate.exe"},
        {"a script whose interpreter is missing",
         SignedWith("#!/nonexistent/interpreter\n" + script.substr(script.find('\n') + 1), "publisher"), tmp_,
         DownloadFailed, "message Lumio | The update was checked but could not be started. | ok",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(MarkFile());
        TempDir caseFolder;
        FaxServiceProcess service({.fixtures = MakeFixtures(caseFolder, c.offered)});
        ScopedUpdaterAddresses addresses(service);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeFolder);

        const ProbeRun run = RunProbe(orvane::test::kUpdaterProbe, "install");
        ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
        EXPECT_EQ(*run.exitCode, c.exitCode);
        ASSERT_FALSE(run.report.empty());
        EXPECT_EQ(run.report[0], c.firstReport);
        if (c.markStart) {
            ASSERT_TRUE(WaitForMark(MarkFile(), kMarkPatience))
                << "the installer left no mark in " << kMarkPatience.count() << " s";
            EXPECT_TRUE(ReadFileBytes(MarkFile()).starts_with(*c.markStart)) << ReadFileBytes(MarkFile());
        } else {
            EXPECT_FALSE(WaitForMark(MarkFile(), kAbsentMarkPatience)) << ReadFileBytes(MarkFile());
        }
    }
}

// Without a runtime folder the download goes to the user's own cache
// folder, never the shared temporary one, where another user's file at the
// installer's name (sticky, so that it cannot be removed) stays untouched;
// another user's folder planted at the cache folder's name is not used.
TEST_F(InstallerDownloadTest, WithoutARuntimeFolderTheDownloadGoesToTheUsersOwnCacheFolder) {
    ORVANE_REQUIRE(geteuid() == 0, "running the updater as two other users needs root");
    constexpr unsigned kNobody = 65534;
    constexpr unsigned kDownloadingUser = 65533;
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string shared = folder_ / "shared tmp";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const std::string leftBehind = shared + "/tideupdate.exe";
    WriteFileBytes(leftBehind, "left by an earlier update");
    ASSERT_EQ(chown(leftBehind.c_str(), kNobody, kNobody), 0);
    // The development CA is readable by its owner only.
    const std::string caFile = folder_ / "ca.pem";
    fs::copy_file(DevCaFile(), caFile);
    fs::permissions(caFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    FaxServiceProcess service;
    ScopedUpdaterAddresses addresses(service);
    ScopedEnv ca("ORVANE_CA_FILE", caFile);
    ScopedEnv tmpdir("TMPDIR", shared);
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", "");
    ScopedEnv mark(kMarkVariable, shared + "/mark");

    // A cache folder planted by another user.
    const std::string planted = shared + "/planted cache";
    fs::create_directories(planted + "/orvane-tidewatch");
    ASSERT_EQ(chown((planted + "/orvane-tidewatch").c_str(), kNobody, kNobody), 0);
    fs::permissions(planted + "/orvane-tidewatch", fs::perms::all);
    {
        ScopedEnv cache("XDG_CACHE_HOME", planted);
        const ProbeRun run = RunProbe(orvane::test::kUpdaterProbe, "install", kDownloadingUser);
        ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
        EXPECT_EQ(*run.exitCode, DownloadFailed);
        EXPECT_FALSE(WaitForMark(shared + "/mark", kAbsentMarkPatience)) << ReadFileBytes(shared + "/mark");
        EXPECT_FALSE(FileExists(planted + "/orvane-tidewatch/tideupdate.exe"));
    }

    ScopedEnv cache("XDG_CACHE_HOME", shared + "/cache");
    const ProbeRun run = RunProbe(orvane::test::kUpdaterProbe, "install", kDownloadingUser);
    ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
    EXPECT_EQ(*run.exitCode, 0);
    ASSERT_TRUE(WaitForMark(shared + "/mark", kMarkPatience))
        << "the installer left no mark in " << kMarkPatience.count() << " s";
    EXPECT_EQ(ReadFileBytes(shared + "/mark"),
              "started as " + shared + "/cache/orvane-tidewatch/tideupdate.exe\n");
    EXPECT_EQ(FileMode(shared + "/cache/orvane-tidewatch"), 0700);
    EXPECT_EQ(ReadFileBytes(leftBehind), "left by an earlier update");
}

// Another program swaps its own file in at the local path while the installer
// comes in (in small pieces, so that there is time): the file at the path is
// then not the one that was stored and checked, and nothing starts.
TEST_F(InstallerDownloadTest, AFileSwappedInAtThePathIsNeverStarted) {
    const std::string offered = SignedInstallerBytes();
    // Signed by the same publisher, so that only the file's identity tells it
    // from the installer that was checked.
    const std::string swapped = folder_ / "swapped";
    WriteFileBytes(swapped, SignedWith(UnsignedInstallerBytes(), "publisher"));
    fs::permissions(swapped, fs::perms::owner_all);
    const std::size_t pieceBytes = std::max(kSmallestPieceBytes, offered.size() / kSwapDownloadPieces);
    FaxServiceProcess service({.extraArguments = {"--chunk-bytes", std::to_string(pieceBytes), "--fault-path",
                                                  "/Veltro-storage/"}});
    ScopedUpdaterAddresses addresses(service);

    auto probe =
        std::async(std::launch::async, [] { return RunProbe(orvane::test::kUpdaterProbe, "install"); });
    // The download's file exists from its first byte on; what it holds is
    // written in batches, so a size short of the installer's means that the
    // download was still coming in.
    std::error_code error;
    const auto deadline = std::chrono::steady_clock::now() + kMarkPatience;
    while (!fs::exists(fs::symlink_status(LocalFile())) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uintmax_t sizeAtSwap = fs::file_size(LocalFile(), error);
    ASSERT_FALSE(error) << "the download never began within " << kMarkPatience.count() << " s";
    fs::rename(swapped, LocalFile());
    ASSERT_LT(sizeAtSwap, offered.size()) << "the download was over before the swap";

    const ProbeRun run = probe.get();
    ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
    EXPECT_EQ(*run.exitCode, DownloadFailed);
    // Nothing was started; a start would have left its mark within moments.
    EXPECT_FALSE(WaitForMark(MarkFile(), kAbsentMarkPatience)) << ReadFileBytes(MarkFile());
}

// A tmpfs of the test's own, of `size`, mounted on a folder for one test.
class ScopedSmallMount {
public:
    ScopedSmallMount(const std::string& folder, const std::string& size) : folder_(folder) {
        fs::create_directory(folder);
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("mode=0700,size=" + size).c_str()) == 0;
    }
    ~ScopedSmallMount() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    ScopedSmallMount(const ScopedSmallMount&) = delete;
    ScopedSmallMount& operator=(const ScopedSmallMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// The session's runtime folder lives in memory and may be small: an
// installer it has no room for goes to the user's cache folder, and starts;
// a download cut short leaves nothing in either.
TEST_F(InstallerDownloadTest, AnInstallerTheRuntimeFolderHasNoRoomForGoesToTheCacheFolder) {
    ORVANE_REQUIRE(geteuid() == 0, "mounting a small tmpfs needs root");
    const std::string small = folder_ / "small runtime";
    ScopedSmallMount mounted(small, "64k");
    ORVANE_REQUIRE(mounted.mounted(), "a small tmpfs cannot be mounted here");
    ScopedEnv runtime("XDG_RUNTIME_DIR", small);
    const std::string offered = SignedInstallerBytes();
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        int exitCode;
    };
    const Case cases[] = {
        {"a whole download", {}, 0},
        {"a download cut short", {"--cut-reply", "--fault-path", "/Veltro-storage/"}, DownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(MarkFile());
        TempDir caseFolder;
        FaxServiceProcess service(
            {.extraArguments = c.faults, .fixtures = MakeFixtures(caseFolder, offered)});
        ScopedUpdaterAddresses addresses(service);
        const ProbeRun run = RunProbe(orvane::test::kUpdaterProbe, "install");
        ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
        EXPECT_EQ(*run.exitCode, c.exitCode);
        if (c.exitCode == 0) {
            ASSERT_TRUE(WaitForMark(MarkFile(), kMarkPatience))
                << "the installer left no mark in " << kMarkPatience.count() << " s";
            EXPECT_EQ(ReadFileBytes(MarkFile()), "started as " + CacheFile() + "\n");
        } else {
            EXPECT_FALSE(WaitForMark(MarkFile(), kAbsentMarkPatience)) << ReadFileBytes(MarkFile());
        }
        EXPECT_TRUE(fs::is_empty(small)) << "something was left in the runtime folder";
        EXPECT_FALSE(fs::exists(fs::symlink_status(CacheFile())))
            << "the download was left in the cache folder";
    }
}

// A script installer's later lines are read by its interpreter long after
// the check: a program of the same user that held the downloaded file open
// and rewrites it once the script runs changes nothing of what runs.
TEST_F(InstallerDownloadTest, AScriptRewrittenAfterItsCheckRunsWhatWasChecked) {
    // The shell reads a script in blocks: the last line comes far behind the
    // first block, and is read after the pause.
    const std::string lastLine = "echo second >> \"$ORVANE_TEST_INSTALLER_MARK\"\n";
    // It ends before the signature block that follows it.
    const std::string script = "#!/bin/sh\necho first >> \"$ORVANE_TEST_INSTALLER_MARK\"\nsleep 1\n" +
                               std::string(256 * 1024, '#') + "\n" + lastLine + "exit 0\n";
    const std::string offered = SignedWith(script, "publisher");
    const std::size_t pieceBytes = std::max(kSmallestPieceBytes, offered.size() / kSwapDownloadPieces);
    TempDir caseFolder;
    FaxServiceProcess service(
        {.extraArguments = {"--chunk-bytes", std::to_string(pieceBytes), "--fault-path", "/Veltro-storage/"},
         .fixtures = MakeFixtures(caseFolder, offered)});
    ScopedUpdaterAddresses addresses(service);

    auto probe =
        std::async(std::launch::async, [] { return RunProbe(orvane::test::kUpdaterProbe, "install"); });
    FileDescriptor held;
    const auto deadline = std::chrono::steady_clock::now() + kMarkPatience;
    while (!held.valid() && std::chrono::steady_clock::now() < deadline) {
        held = FileDescriptor(open(LocalFile().c_str(), O_WRONLY | O_CLOEXEC));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(held.valid()) << "the download never began within " << kMarkPatience.count() << " s";
    ASSERT_TRUE(WaitForMark(MarkFile(), kMarkPatience))
        << "the installer left no mark in " << kMarkPatience.count() << " s";
    const std::string changed = "echo CHANGD >> \"$ORVANE_TEST_INSTALLER_MARK\"\n";
    const auto at = static_cast<off_t>(script.rfind(lastLine));
    ASSERT_EQ(pwrite(held.get(), changed.data(), changed.size(), at), static_cast<ssize_t>(changed.size()));

    const ProbeRun run = probe.get();
    ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
    EXPECT_EQ(*run.exitCode, 0);
    const auto scriptDeadline = std::chrono::steady_clock::now() + kMarkPatience;
    while (ReadFileBytes(MarkFile()).find("first\n") == 0 && ReadFileBytes(MarkFile()).size() <= 6 &&
           std::chrono::steady_clock::now() < scriptDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ReadFileBytes(MarkFile()), "first\nsecond\n");
}

// Trust rests on the publisher's authority built into the program, never on
// the certificate that signed the program itself: an unsigned build, or one
// whose signer has expired, takes a good installer all the same, and so does
// any program once the publisher signs with a renewed key under its
// authority.
TEST_F(InstallerDownloadTest, UpdatesOutliveThePublishersCertificates) {
    const std::string expired = folder_ / "expired.pem";
    WriteDevPublisherCertificate(expired, {.notBeforeDays = -400, .notAfterDays = -10});
    const std::string expiredProbe = folder_ / "probe signed by an expired certificate";
    WriteFileBytes(expiredProbe,
                   SignedWithFiles(ReadFileBytes(orvane::test::kUpdaterProbe), DevKeyFile("publisher"),
                                   expired, "updater-probe", "1.0.10.7"));
    fs::permissions(expiredProbe, fs::perms::owner_all);
    const std::string renewedKey = folder_ / "renewed.key";
    const std::string renewed = folder_ / "renewed.pem";
    WriteNewKey(renewedKey);
    WriteDevPublisherCertificate(renewed, {.notBeforeDays = -1, .notAfterDays = 400, .keyFile = renewedKey});
    const std::string renewedInstaller =
        SignedWithFiles(UnsignedInstallerBytes(), renewedKey, renewed, "orvane-print-driver", "1.0.12.0");
    ASSERT_FALSE(PassesTheCheck(folder_.path(), ReadFileBytes(expiredProbe)))
        << "the probe's signer is valid";
    struct Case {
        const char* name;
        std::string program;
        std::string offered;
    };
    const Case cases[] = {
        {"an unsigned program", orvane::test::kUpdaterProbeUnsigned, SignedInstallerBytes()},
        {"a program whose signer has expired", expiredProbe, SignedInstallerBytes()},
        {"an installer signed with the publisher's renewed key", orvane::test::kUpdaterProbe,
         renewedInstaller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(MarkFile());
        TempDir caseFolder;
        FaxServiceProcess service({.fixtures = MakeFixtures(caseFolder, c.offered)});
        ScopedUpdaterAddresses addresses(service);
        const ProbeRun run = RunProbe(c.program, "install");
        ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
        EXPECT_EQ(*run.exitCode, 0);
        EXPECT_TRUE(WaitForMark(MarkFile(), kMarkPatience))
            << "the installer left no mark in " << kMarkPatience.count() << " s";
    }
}

TEST_F(InstallerDownloadTest, ProgramWithAnAllZeroVersionHasNoInstalledVersion) {
    FaxServiceProcess service;
    ScopedUpdaterAddresses addresses(service);
    const ProbeRun run = RunProbe(orvane::test::kUpdaterProbeUnversioned, "check");
    ASSERT_TRUE(run.exitCode) << "the probe did not end within its time";
    EXPECT_EQ(*run.exitCode, NoInstalledVersion);
    // Nor can any installer be known to be newer: none is started.
    const ProbeRun install = RunProbe(orvane::test::kUpdaterProbeUnversioned, "install");
    ASSERT_TRUE(install.exitCode) << "the probe did not end within its time";
    EXPECT_EQ(*install.exitCode, DownloadFailed);
    EXPECT_FALSE(WaitForMark(MarkFile(), kAbsentMarkPatience)) << ReadFileBytes(MarkFile());
}

// A machine that is offline but whose loopback works: a network namespace of
// the test's own with only "lo" up, the service inside it on 127.0.0.1. A
// request there would reach the service (curl's does, as a control), so the
// probe's silence is its own decision that the machine is offline.
class OfflineUpdaterTest : public InstallerDownloadTest {
protected:
    void SetUp() override {
        ORVANE_REQUIRE(geteuid() == 0, "a network namespace of the test's own needs root");
    }
};

// What the child in the namespace found, one line each: the probe's exit
// code and report per operation, then the requests the service logged.
std::vector<std::string> RunOfflineInANamespace(const std::string& log, const std::string& results) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<std::string> found;
        const bool isolated = unshare(CLONE_NEWNET) == 0 &&
                              RunProcessAndWait({"/usr/sbin/ip", "link", "set", "lo", "up"}).exitCode == 0;
        found.push_back(isolated ? "isolated" : "not isolated");
        if (isolated) {
            FaxServiceProcess service({.extraArguments = {"--request-log", log}});
            ScopedUpdaterAddresses addresses(service);
            for (const char* operation : {"check", "install"}) {
                const ProbeRun run = RunProbe(orvane::test::kUpdaterProbe, operation);
                found.push_back(std::string(operation) + " exit " +
                                (run.exitCode ? std::to_string(*run.exitCode) : "none"));
                found.insert(found.end(), run.report.begin(), run.report.end());
            }
            const ProcessOutcome control =
                RunProcessAndWait({"/usr/bin/curl", "--silent", "--output", "/dev/null", "--cacert",
                                   DevCaFile(), service.baseUrl() + "/reachable"},
                                  {StreamMode::Null, StreamMode::Null, StreamMode::Null});
            found.push_back("curl exit " + std::to_string(control.exitCode));
            service.Stop();
            found.push_back("logged " + std::to_string(LoggedRequests(log).size()));
        }
        std::string text;
        for (const auto& line : found) {
            text += line + "\n";
        }
        WriteFileBytes(results, text);
        _exit(0);
    }
    const std::optional<int> exitCode = FinishChild(child, std::chrono::seconds(120));
    EXPECT_TRUE(exitCode.has_value()) << "the namespace's child did not end within 2 minutes";
    std::vector<std::string> lines;
    std::istringstream text(ReadFileBytes(results));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(OfflineUpdaterTest, OfflineMachineMakesNoRequest) {
    const std::string log = folder_ / "requests.jsonl";
    const std::vector<std::string> found = RunOfflineInANamespace(log, folder_ / "results.txt");
    EXPECT_EQ(found, (std::vector<std::string>{"isolated", "check exit " + std::to_string(NotConnected),
                                               "progress 0 of 0 in 0 calls", "exit handlers ran",
                                               "install exit " + std::to_string(NotConnected),
                                               "progress 0 of 0 in 0 calls", "exit handlers ran",
                                               "curl exit 0", "logged 1"}))
        << "the probes asked nothing, while curl's request reached the service";
    EXPECT_FALSE(FileExists(LocalFile()));
}

} // namespace
} // namespace orvane::test
