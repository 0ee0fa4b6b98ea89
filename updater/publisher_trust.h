#pragma once

#include <string>

struct x509_st;

namespace orvane {

// The trust anchor named at build time (ORVANE_PUBLISHER_CERT), in PEM: the
// publisher's issuing authority, or the publisher certificates that overlap
// while one is renewed (several in a row); a development build embeds the
// development publisher authority instead. Empty when the build had none:
// then no publisher is trusted. Never the certificate of whoever signed the
// running program: that one expires, and the publisher renews its key.
extern const char kPublisherAnchorPem[];
// True for a build without ORVANE_PUBLISHER_CERT.
extern const bool kDevelopmentBuild;

// True when `signer` is vouched for by an embedded certificate (it is that
// certificate, or that certificate issued it), is valid now, as is every
// certificate on the way, and is meant for code signing (extendedKeyUsage
// codeSigning, and digitalSignature when it limits its key's use).
// Revocation is not checked: the update path has no revocation source.
bool IsTrustedPublisher(x509_st* signer);

// " (development build)" for a development build, else "": for version texts.
std::string BuildKindSuffix();

} // namespace orvane
