#include "installer_signature.h"

#include "platform/file_descriptor.h"
#include "updater/openssl_support.h"
#include "updater/signature_trailer.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kOwnProgramFile = "/proc/self/exe";
// Weaker digests (SHA-1, MD5) would let a collision pass for the publisher's file.
constexpr int kAcceptedDigests[] = {NID_sha256, NID_sha384, NID_sha512};

CmsPtr ReadSignature(int fd, const SignedFileLayout& layout) {
    std::vector<unsigned char> der(layout.signatureBytes);
    if (!ReadExactlyAt(fd, der.data(), der.size(), layout.contentBytes)) {
        return nullptr;
    }
    const unsigned char* cursor = der.data();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    // Bytes left over would be unsigned data passing as part of the signature.
    if (cms && cursor != der.data() + der.size()) {
        return nullptr;
    }
    return cms;
}

bool IsDetachedSignedData(CMS_ContentInfo* cms) {
    return OBJ_obj2nid(CMS_get0_type(cms)) == NID_pkcs7_signed && CMS_is_detached(cms) == 1;
}

bool HasOneSignerWithStrongDigest(CMS_ContentInfo* cms) {
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1) {
        return false;
    }
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, 0), nullptr, nullptr, &digest, nullptr);
    if (!digest) {
        return false;
    }
    const int nid = OBJ_obj2nid(digest->algorithm);
    for (const int accepted : kAcceptedDigests) {
        if (nid == accepted) {
            return true;
        }
    }
    return false;
}

// Checks the signature itself over the content. The signer's certificate is
// not checked against any authority: trust comes from comparing it with the
// publisher of the running program.
bool SignatureMatchesContent(CMS_ContentInfo* cms, int fd, const SignedFileLayout& layout) {
    BioPtr content = NewFileRangeBio(fd, layout.contentBytes);
    X509StorePtr noAuthorities(X509_STORE_new());
    if (!content || !noAuthorities) {
        return false;
    }
    const unsigned flags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;
    return CMS_verify(cms, nullptr, noAuthorities.get(), content.get(), nullptr, flags) == 1;
}

std::optional<PublisherCertificate> OnlySigner(CMS_ContentInfo* cms) {
    STACK_OF(X509)* signers = CMS_get0_signers(cms);
    std::optional<PublisherCertificate> result;
    if (signers && sk_X509_num(signers) == 1) {
        X509* certificate = sk_X509_value(signers, 0);
        X509_up_ref(certificate);
        result.emplace(std::shared_ptr<x509_st>(certificate, X509_free));
    }
    sk_X509_free(signers);
    return result;
}

} // namespace

PublisherCertificate::PublisherCertificate(std::shared_ptr<x509_st> certificate)
    : certificate_(std::move(certificate)) {}

bool PublisherCertificate::SameKeyAs(const PublisherCertificate& other) const {
    const EVP_PKEY* mine = X509_get0_pubkey(certificate_.get());
    const EVP_PKEY* theirs = X509_get0_pubkey(other.certificate_.get());
    return mine && theirs && EVP_PKEY_eq(mine, theirs) == 1;
}

std::string PublisherCertificate::Subject() const {
    char* line = X509_NAME_oneline(X509_get_subject_name(certificate_.get()), nullptr, 0);
    std::string subject = line ? line : "";
    OPENSSL_free(line);
    return subject;
}

std::optional<PublisherCertificate> VerifiedSigner(int fd) {
    const std::optional<SignedFileLayout> layout = ReadSignedLayout(fd);
    if (!layout) {
        return std::nullopt;
    }
    CmsPtr cms = ReadSignature(fd, *layout);
    std::optional<PublisherCertificate> signer;
    if (cms && IsDetachedSignedData(cms.get()) && HasOneSignerWithStrongDigest(cms.get()) &&
        SignatureMatchesContent(cms.get(), fd, *layout)) {
        signer = OnlySigner(cms.get());
    }
    // A refused signature leaves its reasons in the error queue; they belong
    // to no later OpenSSL call of this thread.
    ERR_clear_error();
    return signer;
}

std::optional<PublisherCertificate> PublisherOfRunningProgram() {
    FileDescriptor own(open(kOwnProgramFile, O_RDONLY | O_CLOEXEC));
    return own.valid() ? VerifiedSigner(own.get()) : std::nullopt;
}

bool IsSignedByPublisher(int fd, const PublisherCertificate& publisher) {
    const std::optional<PublisherCertificate> signer = VerifiedSigner(fd);
    return signer && signer->SameKeyAs(publisher);
}

} // namespace orvane
