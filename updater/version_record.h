#pragma once

#include "updater/version_check.h"

#include <optional>
#include <string>

namespace orvane {

// Every program that stands for an installed print-driver version carries a
// version record, embedded at build time (orvane_embed_version_record in
// cmake/orvane_updater.cmake): a 16-byte marker, the four parts as 16-bit
// numbers (least significant byte first) and the same eight bytes inverted,
// which tells a real record from a chance match of the marker.
inline constexpr std::size_t kVersionMarkerBytes = 16;
inline constexpr std::size_t kVersionPartBytes = 8;
inline constexpr std::size_t kVersionRecordBytes = kVersionMarkerBytes + 2 * kVersionPartBytes;

// The first version record in the file's bytes; nullopt when the file cannot
// be read or holds none.
std::optional<VersionNumber> ReadVersionRecord(const std::string& path);

// The file's version as "major.minor.build" (the revision is never shown);
// "" when the file has no record or its four parts are all zero.
std::string GetFileVersionString(const std::string& path);

} // namespace orvane
