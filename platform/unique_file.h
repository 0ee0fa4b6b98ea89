#pragma once

#include <optional>
#include <string>

namespace orvane {

// Claims a file name of the form prefix + stamp + extension in `folder`
// (which ends in '/') by creating the file, empty and readable by its owner
// only. The first claim of a stamp keeps the plain name; later ones of the
// same stamp count on from two (prefix + stamp + "_2" + extension). O_EXCL
// makes each claim atomic, so two jobs of the same second, also in other
// processes, never share a file. nullopt when no file can be created there.
std::optional<std::string> ReserveUniqueFile(const std::string& folder, const std::string& prefix,
                                             const std::string& stamp, const std::string& extension);

} // namespace orvane
