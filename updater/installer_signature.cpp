#include "installer_signature.h"

#include "platform/file_descriptor.h"
#include "updater/openssl_support.h"
#include "updater/publisher_trust.h"
#include "updater/signature_trailer.h"
#include "updater/version_check.h"

#include <algorithm>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <string_view>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kOwnProgramFile = "/proc/self/exe";
// Weaker digests (SHA-1, MD5) would let a collision pass for the publisher's file.
constexpr int kAcceptedDigests[] = {NID_sha256, NID_sha384, NID_sha512};

// True when `cms` encodes back to exactly `der`: the block holds nothing
// that the parsed signature does not (no second encoding of the same
// values, no bytes the reader skipped).
bool EncodesExactlyAs(CMS_ContentInfo* cms, const std::vector<unsigned char>& der) {
    unsigned char* encoded = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &encoded);
    const bool same = length > 0 && static_cast<std::size_t>(length) == der.size() &&
                      std::equal(der.begin(), der.end(), encoded);
    OPENSSL_free(encoded);
    return same;
}

// The block is DER: ContentInfo ::= SEQUENCE { contentType OBJECT
// IDENTIFIER, content [0] EXPLICIT SignedData }, and SignedData ::= SEQUENCE
// { version INTEGER, digestAlgorithms SET, encapContentInfo SEQUENCE,
// certificates [0] IMPLICIT SET OPTIONAL, crls [1] IMPLICIT SET OPTIONAL,
// signerInfos SET }.
constexpr int kCertificatesTag = 0;
constexpr int kCrlsTag = 1;
constexpr int kSignedDataFieldsBeforeCertificates = 3;
// ASN1_get_object's answer for a header it cannot read, or a length beyond
// the bytes there are.
constexpr int kAsn1HeaderError = 0x80;

struct DerElement {
    int tag = 0;
    int tagClass = 0;
    const unsigned char* content = nullptr;
    long length = 0;
};

// The element at `cursor`; `cursor` moves into its content (`enter`) or past
// it. nullopt when no whole element is there.
std::optional<DerElement> NextElement(const unsigned char*& cursor, const unsigned char* end, bool enter) {
    const unsigned char* content = cursor;
    DerElement element;
    const int answer =
        ASN1_get_object(&content, &element.length, &element.tag, &element.tagClass, end - cursor);
    if ((answer & kAsn1HeaderError) != 0 || element.length > end - content) {
        return std::nullopt;
    }
    element.content = content;
    cursor = enter ? content : content + element.length;
    return element;
}

bool IsContextField(const std::optional<DerElement>& element, int tag) {
    return element && element->tagClass == V_ASN1_CONTEXT_SPECIFIC && element->tag == tag;
}

// The bytes inside the block's certificate set (none when it has no set);
// nullopt when the block holds revocation information or cannot be walked.
std::optional<std::basic_string_view<unsigned char>> CertificateSetOf(const std::vector<unsigned char>& der) {
    const unsigned char* cursor = der.data();
    const unsigned char* end = der.data() + der.size();
    // Into ContentInfo, past its type, into [0], into SignedData.
    for (const bool enter : {true, false, true, true}) {
        if (!NextElement(cursor, end, enter)) {
            return std::nullopt;
        }
    }
    for (int field = 0; field < kSignedDataFieldsBeforeCertificates; ++field) {
        if (!NextElement(cursor, end, false)) {
            return std::nullopt;
        }
    }
    std::basic_string_view<unsigned char> certificates;
    std::optional<DerElement> element = NextElement(cursor, end, false);
    if (IsContextField(element, kCertificatesTag)) {
        certificates = {element->content, static_cast<std::size_t>(element->length)};
        element = NextElement(cursor, end, false);
    }
    if (!element || IsContextField(element, kCrlsTag)) {
        return std::nullopt;
    }
    return certificates;
}

// The parts of a signature block that its signature does not cover are the
// certificate set, the revocation information and the unsigned attributes.
// Only the signer's own certificate may be there, once: anything else would
// be bytes of anyone's choosing inside a file that passes for the
// publisher's.
bool CarriesNothingUnsigned(CMS_ContentInfo* cms, const std::vector<unsigned char>& der) {
    const auto certificateSet = CertificateSetOf(der);
    STACK_OF(X509)* certificates = CMS_get1_certs(cms);
    unsigned char* certificate = nullptr;
    const int certificateBytes = certificates && sk_X509_num(certificates) == 1
                                     ? i2d_X509(sk_X509_value(certificates, 0), &certificate)
                                     : 0;
    const bool onlyTheCertificate =
        certificateSet && certificateBytes > 0 &&
        *certificateSet ==
            std::basic_string_view<unsigned char>(certificate, static_cast<std::size_t>(certificateBytes));
    OPENSSL_free(certificate);
    sk_X509_pop_free(certificates, X509_free);
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    CMS_SignerInfo* signer =
        signers && sk_CMS_SignerInfo_num(signers) == 1 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
    return onlyTheCertificate && signer && CMS_unsigned_get_attr_count(signer) <= 0;
}

// The signature block, when it is exactly one DER signature that carries
// nothing unsigned.
CmsPtr ReadSignature(int fd, const SignedFileLayout& layout) {
    std::vector<unsigned char> der(layout.signatureBytes);
    if (!ReadExactlyAt(fd, der.data(), der.size(), layout.contentBytes)) {
        return nullptr;
    }
    const unsigned char* cursor = der.data();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    // Bytes left over would be unsigned data passing as part of the signature.
    if (cms && (cursor != der.data() + der.size() || !EncodesExactlyAs(cms.get(), der) ||
                !CarriesNothingUnsigned(cms.get(), der))) {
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
// checked apart (publisher_trust.h): CMS_verify's own chain check would ask
// for an e-mail signing certificate.
bool SignatureMatchesContent(CMS_ContentInfo* cms, int fd, const SignedFileLayout& layout) {
    BioPtr content = NewFileRangeBio(fd, layout.contentBytes);
    X509StorePtr noAuthorities(X509_STORE_new());
    if (!content || !noAuthorities) {
        return false;
    }
    const unsigned flags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;
    return CMS_verify(cms, nullptr, noAuthorities.get(), content.get(), nullptr, flags) == 1;
}

// The only signer's certificate, when the build's publisher certificate
// vouches for it.
std::optional<PublisherCertificate> TrustedOnlySigner(CMS_ContentInfo* cms) {
    STACK_OF(X509)* signers = CMS_get0_signers(cms);
    std::optional<PublisherCertificate> result;
    if (signers && sk_X509_num(signers) == 1 && IsTrustedPublisher(sk_X509_value(signers, 0))) {
        X509* certificate = sk_X509_value(signers, 0);
        X509_up_ref(certificate);
        result.emplace(std::shared_ptr<x509_st>(certificate, X509_free));
    }
    sk_X509_free(signers);
    return result;
}

// The text of the signed attribute `oid`, present exactly once with one
// UTF8String value; nullopt otherwise.
std::optional<std::string> SignedText(CMS_SignerInfo* signer, const char* oid) {
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    // -3: the attribute must occur once and hold a single value.
    constexpr int kExactlyOneSingleValued = -3;
    const auto* text = static_cast<const ASN1_STRING*>(
        object ? CMS_signed_get0_data_by_OBJ(signer, object, kExactlyOneSingleValued, V_ASN1_UTF8STRING)
               : nullptr);
    ASN1_OBJECT_free(object);
    if (!text) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                       static_cast<std::size_t>(ASN1_STRING_length(text)));
}

std::optional<ReleaseIdentity> SignedIdentity(CMS_ContentInfo* cms) {
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    std::optional<std::string> product = SignedText(signer, kProductAttributeOid);
    std::optional<std::string> version = SignedText(signer, kVersionAttributeOid);
    if (!product || !version) {
        return std::nullopt;
    }
    return ReleaseIdentity{std::move(*product), std::move(*version)};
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

std::optional<VerifiedSignature> VerifiedSignatureOf(int fd) {
    const std::optional<SignedFileLayout> layout = ReadSignedLayout(fd);
    if (!layout) {
        return std::nullopt;
    }
    CmsPtr cms = ReadSignature(fd, *layout);
    std::optional<VerifiedSignature> verified;
    if (cms && IsDetachedSignedData(cms.get()) && HasOneSignerWithStrongDigest(cms.get()) &&
        SignatureMatchesContent(cms.get(), fd, *layout)) {
        std::optional<PublisherCertificate> signer = TrustedOnlySigner(cms.get());
        std::optional<ReleaseIdentity> identity = SignedIdentity(cms.get());
        if (signer && identity) {
            verified.emplace(VerifiedSignature{std::move(*signer), std::move(*identity)});
        }
    }
    // A refused signature leaves its reasons in the error queue; they belong
    // to no later OpenSSL call of this thread.
    ERR_clear_error();
    return verified;
}

std::optional<PublisherCertificate> VerifiedSigner(int fd) {
    std::optional<VerifiedSignature> verified = VerifiedSignatureOf(fd);
    return verified ? std::optional(std::move(verified->signer)) : std::nullopt;
}

std::optional<PublisherCertificate> PublisherOfRunningProgram() {
    FileDescriptor own(open(kOwnProgramFile, O_RDONLY | O_CLOEXEC));
    return own.valid() ? VerifiedSigner(own.get()) : std::nullopt;
}

bool IsSignedByPublisher(int fd, const PublisherCertificate& publisher) {
    const std::optional<PublisherCertificate> signer = VerifiedSigner(fd);
    return signer && signer->SameKeyAs(publisher);
}

bool IsExpectedInstaller(int fd, const ExpectedInstaller& expected) {
    const std::optional<VerifiedSignature> verified = VerifiedSignatureOf(fd);
    if (!verified || verified->identity.product != kPrintDriverProduct) {
        return false;
    }
    const VersionNumber signedVersion = ParseVersion(verified->identity.version);
    return IsExactRelease(signedVersion, expected.announced) &&
           IsNewerRelease(signedVersion, expected.installed);
}

} // namespace orvane
