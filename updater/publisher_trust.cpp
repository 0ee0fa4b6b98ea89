#include "publisher_trust.h"

#include "updater/openssl_support.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace orvane {

namespace {

struct X509StoreCtxFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, X509StoreCtxFree>;

X509Ptr EmbeddedAnchor() {
    BioPtr in(BIO_new_mem_buf(kPublisherAnchorPem, -1));
    return X509Ptr(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool IsMeantForCodeSigning(X509* certificate) {
    const std::uint32_t flags = X509_get_extension_flags(certificate);
    const bool codeSigning =
        (flags & EXFLAG_XKUSAGE) != 0 && (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) != 0;
    const bool mayMakeSignatures =
        (flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) != 0;
    return codeSigning && mayMakeSignatures;
}

// The anchor may be an authority or the publisher's own certificate: a
// partial chain that ends at it is enough. Validity periods are checked
// against the current time on every certificate of the chain.
bool ChainsToAnchor(X509* signer, X509* anchor) {
    X509StorePtr store(X509_STORE_new());
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!store || !context || X509_STORE_add_cert(store.get(), anchor) != 1 ||
        X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), signer, nullptr) != 1) {
        return false;
    }
    return X509_verify_cert(context.get()) == 1;
}

} // namespace

bool IsTrustedPublisher(x509_st* signer) {
    const X509Ptr anchor = EmbeddedAnchor();
    const bool trusted =
        signer && anchor && IsMeantForCodeSigning(signer) && ChainsToAnchor(signer, anchor.get());
    ERR_clear_error();
    return trusted;
}

std::string BuildKindSuffix() {
    return kDevelopmentBuild ? " (development build)" : "";
}

} // namespace orvane
