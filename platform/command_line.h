#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Rebuilds the single command-line text that the print driver would have
// written from an argument vector: arguments joined by single blanks, each in
// double quotes except switches (beginning with "-" or "/KEY=") and the page
// count that follows "-pages"; the arguments after the page count (the path
// and title) are always quoted, however they begin. A double quote inside a
// quoted argument is written twice, so that a path or title of any bytes
// (quotes, blanks, "%", non-ASCII, a leading "-") can be read back whole with
// ReadQuotedArgument.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// `text` in double quotes, each double quote in it doubled.
std::string QuoteArgument(const std::string& text);

struct QuotedArgument {
    std::string text; // with doubled quotes made single again
    std::size_t end;  // just past the closing quote
};

// Reads the quoted argument that opens at `opening` (which must hold a
// double quote). nullopt when the argument is never closed, or when its
// closing quote is followed by anything but a blank or the end of the text:
// then where the argument ends cannot be told, and no guess is made.
std::optional<QuotedArgument> ReadQuotedArgument(const std::string& text, std::size_t opening);

// The command line of this process (argv[1] onwards).
std::string CommandLineFromArgv(int argc, const char* const* argv);

// The command line with the quoted program path in front, as a second
// instance hands it to the first.
std::string CommandLineWithProgram(const std::string& programPath, int argc, const char* const* argv);

} // namespace orvane
