#pragma once

#include "updater/release_identity.h"

#include <string>

namespace orvane {

// Signs the file at `path` in place with the publisher's key and certificate
// (PEM files): appends a detached CMS signature over the file's bytes, whose
// signed attributes carry `identity` (release_identity.h), and the trailer of
// signature_trailer.h. A signature the file already ends in
// is replaced, so signing twice leaves one signature. False with a reason in
// `error` when the key, the certificate or the file cannot be used.
bool SignFile(const std::string& path, const std::string& keyFile, const std::string& certificateFile,
              const ReleaseIdentity& identity, std::string& error);

} // namespace orvane
