#pragma once

#include <string>

namespace orvane {

// Which modal dialog a LumioUI start runs.
enum class StartupDialog { SignIn, Send };

// The send dialog needs a print job and a stored key; everything else signs in.
StartupDialog ChooseStartupDialog(const std::string& commandLine, const std::string& storedKey);

// The captured file named by a command line, trimmed of white space:
// "-fromspooler -pages N \"path\"" gives the path between the quotes after
// "-pages " ("" when the closing quote is missing); any other text is the
// path itself, with one pair of enclosing quotes taken off.
std::string ExtractFileArgument(const std::string& commandLine);

} // namespace orvane
