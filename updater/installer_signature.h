#pragma once

#include "updater/release_identity.h"
#include "updater/version_check.h"

#include <memory>
#include <optional>
#include <string>

struct x509_st;

namespace orvane {

// The certificate of whoever signed a file.
class PublisherCertificate {
public:
    explicit PublisherCertificate(std::shared_ptr<x509_st> certificate);

    // True when both certificates carry the same public key: then the same
    // private key made both signatures, whatever else the certificates say.
    bool SameKeyAs(const PublisherCertificate& other) const;
    // The subject name in one line, for messages.
    std::string Subject() const;

private:
    std::shared_ptr<x509_st> certificate_;
};

// A signature that passed, and what the signed program says it is.
struct VerifiedSignature {
    PublisherCertificate signer;
    ReleaseIdentity identity;
};

// The verified signature of the regular file open at `fd`, when the file
// ends in a well-formed signature block (signature_trailer.h) that is valid
// over all the bytes before it and holds nothing its signature does not
// cover (only the signer's certificate besides; no unsigned attributes; the
// exact DER encoding): one signer, a SHA-2 digest, signed attributes naming
// the product and version, and a signer that the build's publisher
// certificate vouches for (publisher_trust.h). nullopt for an unsigned,
// altered, cut or grafted file. Reads with pread only; the descriptor's
// offset is untouched.
std::optional<VerifiedSignature> VerifiedSignatureOf(int fd);

// The signer of VerifiedSignatureOf(fd).
std::optional<PublisherCertificate> VerifiedSigner(int fd);

// The publisher of the running program: the verified signer of its own file
// (/proc/self/exe); nullopt when the program is not validly signed.
std::optional<PublisherCertificate> PublisherOfRunningProgram();

// True when the file open at `fd` carries a valid signature of `publisher`.
bool IsSignedByPublisher(int fd, const PublisherCertificate& publisher);

// What the updater starts: the print driver's installer of exactly the
// version the service announced (IsExactRelease), newer than the installed
// one. The default (both 0.0.0) accepts nothing.
struct ExpectedInstaller {
    VersionNumber announced;
    VersionNumber installed;
};

// True when the file open at `fd` carries a valid signature of a publisher
// the build's trust anchor vouches for (VerifiedSignatureOf) that names it
// the print driver's installer of the expected version. Who signed the
// running program does not count: its certificate may have expired, or the
// publisher may sign with a renewed key, and updates must still come.
bool IsExpectedInstaller(int fd, const ExpectedInstaller& expected);

} // namespace orvane
