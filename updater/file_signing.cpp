/*
 * Signs a program file in place by appending a detached CMS signature and a trailer to it.
 * SignFile loads the key and the certificate, finds where the program's own bytes end, signs those
 * bytes together with the product and version, and only then writes. Signing again replaces the
 * earlier signature, since the old one is neither signed over nor kept.
 */
#include "file_signing.h"

#include "platform/file_descriptor.h"
#include "updater/openssl_support.h"
#include "updater/signature_trailer.h"

#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr std::size_t kErrorTextBytes = 256;

// Reports the oldest queued OpenSSL error and clears the rest, so that a later message does not
// pick up a stale reason.
std::string OpenSslReason() {
    char text[kErrorTextBytes] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

// With no password callback given, OpenSSL's default one asks for an encrypted key's passphrase on
// the terminal.
PkeyPtr ReadKey(const std::string& file) {
    BioPtr in(BIO_new_file(file.c_str(), "r"));
    return PkeyPtr(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

X509Ptr ReadCertificate(const std::string& file) {
    BioPtr in(BIO_new_file(file.c_str(), "r"));
    return X509Ptr(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

// How many leading bytes of the file are the program: all of them, or those
// before a signature it already carries.
bool ContentLength(int fd, std::uint64_t& length) {
    // Without this step a second signing would cover the first signature too. A 10000 byte program
    // that already carries one still yields 10000 here, not the larger file size.
    if (const auto layout = ReadSignedLayout(fd)) {
        length = layout->contentBytes;
        return true;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Has to run before CMS_final, which computes the signature over these attributes; the first one
// that fails stops the other.
bool AddIdentityAttributes(CMS_SignerInfo* signer, const ReleaseIdentity& identity) {
    const auto add = [signer](const char* oid, const std::string& text) {
        return CMS_signed_add1_attr_by_txt(signer, oid, V_ASN1_UTF8STRING, text.data(),
                                           static_cast<int>(text.size())) == 1;
    };
    return add(kProductAttributeOid, identity.product) && add(kVersionAttributeOid, identity.version);
}

// A detached signature over the first `contentBytes` bytes whose signed
// attributes name the program and its version. Only the signer's
// certificate goes in: nothing else travels unsigned with it.
CmsPtr MakeSignature(int fd, std::uint64_t contentBytes, X509* certificate, EVP_PKEY* key,
                     const ReleaseIdentity& identity) {
    // CMS_DETACHED leaves the program's bytes out of the signature, and CMS_BINARY keeps OpenSSL
    // from translating line ends in them. CMS_PARTIAL, used only for CMS_sign, holds the structure
    // open so that the signer and its attributes can still be added.
    constexpr unsigned kFlags = CMS_DETACHED | CMS_BINARY;
    BioPtr content = NewFileRangeBio(fd, contentBytes);
    CmsPtr cms(content ? CMS_sign(nullptr, nullptr, nullptr, nullptr, kFlags | CMS_PARTIAL) : nullptr);
    // The signer belongs to `cms` and must not be freed on its own.
    CMS_SignerInfo* signer =
        cms ? CMS_add1_signer(cms.get(), certificate, key, EVP_sha256(), kFlags) : nullptr;
    if (!signer || !AddIdentityAttributes(signer, identity) ||
        CMS_final(cms.get(), content.get(), nullptr, kFlags) != 1) {
        return nullptr;
    }
    return cms;
}

bool SignatureDer(int fd, std::uint64_t contentBytes, X509* certificate, EVP_PKEY* key,
                  const ReleaseIdentity& identity, std::string& der, std::string& error) {
    CmsPtr cms = MakeSignature(fd, contentBytes, certificate, key, identity);
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!cms || !out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
        error = "cannot make the signature: " + OpenSslReason();
        return false;
    }
    char* bytes = nullptr;
    const long count = BIO_get_mem_data(out.get(), &bytes);
    // `bytes` points into the memory of `out`, so it is copied before that is released.
    der.assign(bytes, static_cast<std::size_t>(count));
    // Bounds the size before SignFile narrows it to 32 bits for the trailer.
    if (der.empty() || der.size() > kMaxSignatureBytes) {
        error = "the signature has an unusable size";
        return false;
    }
    return true;
}

} // namespace

bool SignFile(const std::string& path, const std::string& keyFile, const std::string& certificateFile,
              const ReleaseIdentity& identity, std::string& error) {
    const PkeyPtr key = ReadKey(keyFile);
    if (!key) {
        error = "cannot read the private key " + keyFile;
        return false;
    }
    const X509Ptr certificate = ReadCertificate(certificateFile);
    if (!certificate) {
        error = "cannot read the certificate " + certificateFile;
        return false;
    }
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        // The message below names the two files instead of OpenSSL's reason, so the queued error
        // is dropped.
        ERR_clear_error();
        error = "the key " + keyFile + " does not belong to the certificate " + certificateFile;
        return false;
    }
    FileDescriptor file(open(path.c_str(), O_RDWR | O_CLOEXEC));
    std::uint64_t contentBytes = 0;
    if (!file.valid() || !ContentLength(file.get(), contentBytes)) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string der;
    // The signature is complete in memory before the file is changed, so a failure up to here
    // leaves the file as it was.
    if (!SignatureDer(file.get(), contentBytes, certificate.get(), key.get(), identity, der, error)) {
        return false;
    }
    const std::string appended = der + EncodeSignatureTrailer(static_cast<std::uint32_t>(der.size()));
    // Cutting the file back to the program's own length removes an earlier signature and trailer.
    // The seek is needed because ftruncate does not move the file offset. Close belongs to the
    // chain because a write error may show up only there.
    if (ftruncate(file.get(), static_cast<off_t>(contentBytes)) != 0 ||
        lseek(file.get(), static_cast<off_t>(contentBytes), SEEK_SET) < 0 ||
        !WriteAll(file.get(), appended) || !file.Close()) {
        error = "cannot write the signature to " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace orvane
