#pragma once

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

// The signer of the regular file open at `fd`, when the file ends in a
// well-formed signature (signature_trailer.h) that is valid over all the
// bytes before it: one signer, a SHA-2 digest, the signer's certificate
// inside. nullopt for an unsigned, altered or cut file. Reads with pread
// only; the descriptor's offset is untouched.
std::optional<PublisherCertificate> VerifiedSigner(int fd);

// The publisher of the running program: the verified signer of its own file
// (/proc/self/exe); nullopt when the program is not validly signed.
std::optional<PublisherCertificate> PublisherOfRunningProgram();

// True when the file open at `fd` carries a valid signature of `publisher`.
bool IsSignedByPublisher(int fd, const PublisherCertificate& publisher);

} // namespace orvane
