#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The command line every program reads the same way: long options ("--once",
// "--to N" or "--to=N"), operands, "--" before operands that begin with "-",
// and "-" as an operand (standard input). Each program keeps the arguments it
// has always read itself: from the first of its own words on ("-fromspooler",
// an installer's "/KEY=...") nothing is read here, the rest is handed through
// as it stands.

// One long option a program takes, with its leading "--".
struct OptionSpec {
    std::string name;
    bool takesValue = false;
};

struct CommandLineGrammar {
    // The program's options; "--help" and "--version" are always known.
    std::vector<OptionSpec> options;
    // Beginnings of the arguments the program reads itself: the first
    // argument that begins with one of them ends the reading here.
    std::vector<std::string> ownWords;
    bool takesOperands = true;
};

struct GivenOption {
    std::string name;
    std::string value; // "" for an option without a value

    bool operator==(const GivenOption&) const = default;
};

struct CommandOptions {
    std::vector<GivenOption> given; // in the order of the command line
    std::vector<std::string> operands;
    // From the first of the program's own words on, untouched.
    std::vector<std::string> handedThrough;
    // Why the command line is not understood; "" when it is.
    std::string error;

    bool Has(const std::string& name) const;
    // Every value of an option given more than once, in order.
    std::vector<std::string> Values(const std::string& name) const;
    // The value given last; nullopt when the option was not given.
    std::optional<std::string> LastValue(const std::string& name) const;
};

// argv[1] onwards.
std::vector<std::string> ArgumentsOf(int argc, const char* const* argv);

// Reads `arguments` (without the program's name). Reading stops at the
// first argument that is not understood, with `error` saying why.
CommandOptions ReadCommandOptions(const std::vector<std::string>& arguments,
                                  const CommandLineGrammar& grammar);

struct ProgramUsage {
    std::string program; // the command's name, "lumioui"
    std::string usage;   // the whole text --help prints, ending in a line end
    // What --version prints: "" for the program's name and OrvaneVersion().
    std::string versionLine = "";
};

// Exit status of a command line that is not understood.
inline constexpr int kUsageExitStatus = 2;

// What every program does with a command line before anything else:
// --help prints the usage on standard output, --version the version, each
// ending with 0; a command line that is not understood prints why and the
// usage on standard error and ends with kUsageExitStatus. nullopt when the
// program goes on with `options`.
std::optional<int> AnswerStandardOptions(const CommandOptions& options, const ProgramUsage& program);

// The print-driver version the build stands for, as "major.minor.build":
// the version record's own (ORVANE_DRIVER_VERSION).
std::string OrvaneVersion();

} // namespace orvane
