#pragma once

#include <string>

namespace orvane {

// What a signed program says it is, inside its signature: two signed
// attributes (UTF8String each), so that a signature made for one program
// cannot be carried over to another, or to an older version of the same.
// The object identifiers are UUID-based (2.25.n), which needs no registry.
inline constexpr const char* kProductAttributeOid = "2.25.93997860833627574570640339839270097216";
inline constexpr const char* kVersionAttributeOid = "2.25.136119592189068850704379503422231267363";

// The product name of the print-driver installer, the only product the
// updater starts.
inline constexpr const char* kPrintDriverProduct = "orvane-print-driver";

struct ReleaseIdentity {
    std::string product; // e.g. "orvane-print-driver"
    std::string version; // "a.b.c.d"
};

} // namespace orvane
