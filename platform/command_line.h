#pragma once

#include <string>
#include <vector>

namespace orvane {

// Rebuilds the single command-line text that the print driver would have
// written from an argument vector: arguments joined by single blanks, each in
// double quotes except switches (beginning with "-" or "/KEY=") and the page
// count that follows "-pages".
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The command line of this process (argv[1] onwards).
std::string CommandLineFromArgv(int argc, const char* const* argv);

// The command line with the quoted program path in front, as a second
// instance hands it to the first.
std::string CommandLineWithProgram(const std::string& programPath, int argc, const char* const* argv);

} // namespace orvane
