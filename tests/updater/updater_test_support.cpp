/*
 * Prepares what the updater tests feed to the updater and collects what comes back. Installer
 * bytes are read from the fixtures or the build, or signed afresh with orvane-sign, using
 * development keys or a key and certificate made here through OpenSSL. MakeFixtures puts such an
 * installer into a private copy of the service's data, and ScopedUpdaterAddresses directs the
 * updater at the service that offers it. RunProbe then runs the updater in a child process, and
 * its report, the installer's mark and the request log are read back from files.
 */
#include "updater_test_support.h"
#include "tests/support/build_paths.h"

#include "platform/process_runner.h"
#include "tests/support/child_process.h"
#include "updater/openssl_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <thread>
#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;

namespace {

constexpr auto kProbePatience = std::chrono::seconds(60);
constexpr auto kMarkPollInterval = std::chrono::milliseconds(20);
constexpr const char* kInstallerInFixtures = "downloads/print-driver/wl-rdpupdate.exe";

// A file that cannot be opened gives an empty list, the same as an empty file, so a probe that
// reported nothing and one that never wrote look alike. A last line without a newline still
// counts: "a\nb" gives two lines, "a\n" gives one.
std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::string SignedInstallerBytes() {
    return ReadFileBytes(std::string(orvane::test::kServiceFixtures) + "/" + kInstallerInFixtures);
}

std::string BuiltTestInstallerBytes() {
    return ReadFileBytes(orvane::test::kSignedTestInstaller);
}

std::string UnsignedInstallerBytes() {
    return ReadFileBytes(orvane::test::kUnsignedTestInstaller);
}

std::string SignedWithFiles(const std::string& bytes, const std::string& keyFile, const std::string& certFile,
                            const std::string& product, const std::string& version) {
    TempDir folder;
    const std::string file = folder / "to sign.exe";
    WriteFileBytes(file, bytes);
    // The tool signs the file in place, which is why the same path is read back below.
    const ProcessOutcome outcome =
        RunProcessAndWait({orvane::test::kSignTool, "--key", keyFile, "--cert", certFile, "--product",
                           product, "--version", version, file});
    // EXPECT and not ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value. After a failure the test is marked failed but the caller still gets
    // whatever the file holds.
    EXPECT_EQ(outcome.exitCode, 0) << "orvane-sign could not sign with " << certFile;
    return ReadFileBytes(file);
}

std::string SignedWith(const std::string& bytes, const std::string& publisher, const std::string& product,
                       const std::string& version) {
    // Key and certificate are looked up under the same name, so they belong together.
    return SignedWithFiles(bytes, DevKeyFile(publisher), DevCertFile(publisher), product, version);
}

void WriteNewKey(const std::string& file) {
    constexpr unsigned kKeyBits = 2048;
    PkeyPtr key(EVP_RSA_gen(kKeyBits));
    ASSERT_TRUE(key) << "no new key could be made";
    BioPtr out(BIO_new_file(file.c_str(), "w"));
    // No cipher and no passphrase: the key is stored in plain PEM, so it can be loaded again
    // without a prompt.
    ASSERT_TRUE(out &&
                PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1);
    // Closing the BIO flushes the PEM text to disk, so the file is complete before its mode is
    // narrowed.
    out.reset();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

void WriteDevPublisherCertificate(const std::string& file, const CertificateTerms& terms) {
    BioPtr keyIn(
        BIO_new_file((terms.keyFile.empty() ? DevKeyFile("publisher") : terms.keyFile).c_str(), "r"));
    BioPtr authorityKeyIn(BIO_new_file(DevKeyFile("publisher-ca").c_str(), "r"));
    BioPtr authorityIn(BIO_new_file(DevCertFile("publisher-ca").c_str(), "r"));
    ASSERT_TRUE(keyIn && authorityKeyIn && authorityIn) << "the development publisher's files are missing";
    PkeyPtr key(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
    PkeyPtr authorityKey(PEM_read_bio_PrivateKey(authorityKeyIn.get(), nullptr, nullptr, nullptr));
    X509Ptr authority(PEM_read_bio_X509(authorityIn.get(), nullptr, nullptr, nullptr));
    X509Ptr certificate(X509_new());
    ASSERT_TRUE(key && authorityKey && authority && certificate);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Orvane Development Publisher"), -1, -1,
                               0);
    constexpr long kSecondsPerDay = 24 * 60 * 60;
    // Every certificate made here carries this serial, so two of them cannot be told apart by it.
    constexpr long kSerial = 4242;
    ASSERT_EQ(X509_set_version(certificate.get(), X509_VERSION_3), 1);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), kSerial);
    // Offsets are in seconds from now and may be negative: the default -1 day is -86400, and 30
    // days are 2592000. Two negative values make an expired certificate, two positive ones a
    // certificate that is not valid yet.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), terms.notBeforeDays * kSecondsPerDay);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), terms.notAfterDays * kSecondsPerDay);
    // The issuer must equal the authority's subject name, or no chain to the authority can be
    // built.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(authority.get()));
    X509_set_pubkey(certificate.get(), key.get());
    X509V3_CTX context;
    X509V3_set_ctx(&context, authority.get(), certificate.get(), nullptr, nullptr, 0);
    // The first two extensions are marked critical; the extended key usage is critical only if the
    // caller's text says so.
    const std::pair<int, std::string> extensions[] = {{NID_basic_constraints, "critical,CA:FALSE"},
                                                      {NID_key_usage, "critical,digitalSignature"},
                                                      {NID_ext_key_usage, terms.extendedKeyUsage}};
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        ASSERT_TRUE(extension) << value;
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers all the fields and extensions set above; a
    // later change would invalidate it. X509_sign returns the signature's length, hence the test
    // for more than 0.
    ASSERT_GT(X509_sign(certificate.get(), authorityKey.get(), EVP_sha256()), 0);
    BioPtr out(BIO_new_file(file.c_str(), "w"));
    ASSERT_TRUE(out && PEM_write_bio_X509(out.get(), certificate.get()) == 1);
}

std::string MakeFixtures(const TempDir& folder, const std::string& installer,
                         const std::optional<std::string>& serverJson) {
    const std::string fixtures = folder / "fixtures";
    // Without an overwrite option the copy throws when a file already exists, so each folder can
    // take only one set of fixtures.
    fs::copy(orvane::test::kServiceFixtures, fixtures, fs::copy_options::recursive);
    WriteFileBytes(fixtures + "/" + kInstallerInFixtures, installer);
    // Tests whether a value was given, not whether it has text: an empty string still replaces
    // server.json, while nullopt keeps the copied one.
    if (serverJson) {
        WriteFileBytes(fixtures + "/server.json", *serverJson);
    }
    return fixtures;
}

ScopedUpdaterAddresses::ScopedUpdaterAddresses(const FaxServiceProcess& service)
    : api_(service.baseUrl()),
      download_("ORVANE_DOWNLOAD_BASE", service.baseUrl() + "/Veltro-storage/downloads/") {}

ProbeRun RunProbe(const std::string& program, const std::string& operation, std::optional<unsigned> asUser) {
    TempDir folder;
    const std::string reportFile = folder / "report.txt";
    std::vector<std::string> argv = {program, operation, reportFile};
    if (asUser) {
        // The other user writes the report into a folder of this test's.
        fs::permissions(folder.path(), fs::perms::all);
        const std::string id = std::to_string(*asUser);
        // setpriv goes in front and replaces itself with the probe, so the exit status seen below
        // is the probe's own. For user 65534 the command becomes setpriv --reuid=65534
        // --regid=65534 --clear-groups, then program, operation and report.
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    ProbeRun run;
    run.exitCode = FinishChild(SpawnChild(argv), kProbePatience);
    // Read only after the child has ended, so lines written by its exit handlers are included, and
    // before the temporary folder goes out of scope.
    run.report = Lines(reportFile);
    return run;
}

bool WaitForMark(const std::string& path, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const std::string text = ReadFileBytes(path);
        // The closing newline tells a finished line from one still being written: "started as"
        // without it keeps the wait going.
        if (!text.empty() && text.back() == '\n') {
            return true;
        }
        // The deadline is checked after the file, so even a patience of zero looks once, and a
        // mark written during the last pause is still found.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kMarkPollInterval);
    }
}

std::vector<std::string> LoggedRequests(const std::string& logFile) {
    return Lines(logFile);
}

} // namespace orvane::test
