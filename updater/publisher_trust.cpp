#include "publisher_trust.h"

#include "updater/openssl_support.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <vector>

namespace orvane {

namespace {

struct X509StoreCtxFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, X509StoreCtxFree>;

// Every certificate of the embedded anchor: the publisher's issuing
// authority, or the publisher certificates that overlap while one is
// renewed.
std::vector<X509Ptr> EmbeddedAnchors() {
    std::vector<X509Ptr> anchors;
    BioPtr in(BIO_new_mem_buf(kPublisherAnchorPem, -1));
    while (in) {
        X509Ptr anchor(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
        if (!anchor) {
            break;
        }
        anchors.push_back(std::move(anchor));
    }
    return anchors;
}

bool IsMeantForCodeSigning(X509* certificate) {
    const std::uint32_t flags = X509_get_extension_flags(certificate);
    const bool codeSigning =
        (flags & EXFLAG_XKUSAGE) != 0 && (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) != 0;
    const bool mayMakeSignatures =
        (flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) != 0;
    return codeSigning && mayMakeSignatures;
}

// An anchor may be an authority or a publisher's own certificate: a
// partial chain that ends at one is enough. Validity periods are checked
// against the current time on every certificate of the chain.
bool ChainsToAnchor(X509* signer, const std::vector<X509Ptr>& anchors) {
    X509StorePtr store(X509_STORE_new());
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!store || !context || anchors.empty()) {
        return false;
    }
    for (const X509Ptr& anchor : anchors) {
        if (X509_STORE_add_cert(store.get(), anchor.get()) != 1) {
            return false;
        }
    }
    if (X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), signer, nullptr) != 1) {
        return false;
    }
    return X509_verify_cert(context.get()) == 1;
}

} // namespace

bool IsTrustedPublisher(x509_st* signer) {
    const bool trusted = signer && IsMeantForCodeSigning(signer) && ChainsToAnchor(signer, EmbeddedAnchors());
    ERR_clear_error();
    return trusted;
}

std::string BuildKindSuffix() {
    return kDevelopmentBuild ? " (development build)" : "";
}

} // namespace orvane
