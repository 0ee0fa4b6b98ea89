// orvane-sign and the signature check that the updater applies to its own
// program file and to installers.

#include "platform/file_descriptor.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/updater/updater_test_support.h"
#include "updater/installer_signature.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace orvane::test {
namespace {

// Four bytes of signature length and the eight of "OrvSig01", which close a signed file after the
// program and the DER signature.
constexpr std::size_t kTrailerBytes = 12;

// The subject of the signer that VerifiedSigner accepts; nullopt stands for both an unsigned file
// and a refused signature.
std::optional<std::string> SignerSubject(const std::string& path) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const auto signer = VerifiedSigner(file.get());
    return signer ? std::optional(signer->Subject()) : std::nullopt;
}

TEST(FileSigningTest, SigningAgainReplacesTheSignatureAndKeepsTheProgram) {
    const std::string program = UnsignedInstallerBytes();
    TempDir folder;
    const std::string file = folder / kAwkwardFolderName;
    WriteFileBytes(file, program);
    // The starting point: no signer is found before the tool has run, so the subject found at the
    // end comes from signing.
    EXPECT_EQ(SignerSubject(file), std::nullopt);

    // The second round signs a file that already carries a signature. "publisher" comes last
    // because the checks after the loop expect its name.
    for (const char* publisher : {"other-publisher", "publisher"}) {
        SCOPED_TRACE(publisher);
        const ProcessOutcome outcome = RunProcessAndWait(
            {orvane::test::kSignTool, "--key", DevKeyFile(publisher), "--cert", DevCertFile(publisher),
             "--product", "orvane-print-driver", "--version", "1.2.3.4", file});
        ASSERT_EQ(outcome.exitCode, 0);
        const std::string signedBytes = ReadFileBytes(file);
        EXPECT_EQ(signedBytes.substr(0, program.size()), program);
        EXPECT_EQ(signedBytes.substr(signedBytes.size() - 8), "OrvSig01");
        // Strictly greater, since a signature of at least one byte must stand between the program
        // and the trailer.
        EXPECT_GT(signedBytes.size(), program.size() + kTrailerBytes);
    }
    EXPECT_EQ(SignerSubject(file), "/CN=Orvane Development Publisher");
    // The signature names what was signed.
    FileDescriptor signedFile(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    const auto verified = VerifiedSignatureOf(signedFile.get());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->identity.product, "orvane-print-driver");
    EXPECT_EQ(verified->identity.version, "1.2.3.4");
}

TEST(FileSigningTest, KeyOfAnotherCertificateIsRefusedAndTheFileLeftAlone) {
    const std::string program = UnsignedInstallerBytes();
    TempDir folder;
    const std::string file = folder / "installer.exe";
    WriteFileBytes(file, program);
    // The key and the certificate belong to different publishers. The tool's error output is
    // discarded because the failure is expected.
    const ProcessOutcome outcome = RunProcessAndWait(
        {orvane::test::kSignTool, "--key", DevKeyFile("other-publisher"), "--cert", DevCertFile("publisher"),
         "--product", "orvane-print-driver", "--version", "1.2.3.4", file},
        {.error = StreamMode::Null});
    EXPECT_NE(outcome.exitCode, 0);
    // Compares the whole file, so a signature or trailer written before the refusal would show.
    EXPECT_EQ(ReadFileBytes(file), program);
}

TEST(FileSigningTest, BuiltProgramsCarryTheDevelopmentPublishersSignature) {
    for (const std::string& program :
         {std::string(orvane::test::kUpdaterProbe), std::string(orvane::test::kSignedTestInstaller),
          std::string(orvane::test::kServiceFixtures) + "/downloads/print-driver/wl-rdpupdate.exe"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(SignerSubject(program), "/CN=Orvane Development Publisher");
    }
    // The counterpart to the loop: a probe built without a signature must yield no signer.
    EXPECT_EQ(SignerSubject(orvane::test::kUpdaterProbeUnsigned), std::nullopt);
    // This test program too: the refusals of the download tests depend on it.
    const auto own = PublisherOfRunningProgram();
    // Stops here when there is no publisher, as own is dereferenced next.
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Subject(), "/CN=Orvane Development Publisher");
}

} // namespace
} // namespace orvane::test
