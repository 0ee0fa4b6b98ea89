#pragma once

#include <string>

namespace orvane {

// LumioUI is started by a print agent or an installer whose log collects its
// output; the service's replies and the transfer's progress are written there
// only when ORVANE_DEBUG is "1", so that an ordinary run leaves nothing.
bool DiagnosticsWanted();

// Writes one line to standard error when diagnostics are wanted.
void WriteDiagnostic(const std::string& line);

// Writes one line to standard error whatever the setting: for a run without a
// window (an installer's sign-in), where standard error is the only place to
// say why it failed.
void WriteFailure(const std::string& line);

} // namespace orvane
