#pragma once

#include <string>

namespace orvane {

// Which modal dialog a LumioUI start runs.
enum class StartupDialog { SignIn, Send };

// The send dialog needs a print job and a stored key; everything else signs in.
StartupDialog ChooseStartupDialog(const std::string& commandLine, const std::string& storedKey);

// The captured file named by a command line, trimmed of white space:
// "-fromspooler -pages N \"path\"" gives the quoted argument after "-pages "
// (doubled quotes in it read as one; "" when it is not closed or its end
// cannot be told); any other text is the path itself, or the argument when
// the text is exactly one quoted argument.
std::string ExtractFileArgument(const std::string& commandLine);

} // namespace orvane
