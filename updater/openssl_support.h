#pragma once

#include <cstdint>
#include <memory>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace orvane {

// Owners of the OpenSSL objects the signing code uses.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct X509StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A read-only source of the first `length` bytes of the file open at `fd`,
// read with pread so the descriptor's offset is never used. Lets a file of
// any size be signed or checked without holding it in memory.
BioPtr NewFileRangeBio(int fd, std::uint64_t length);

} // namespace orvane
