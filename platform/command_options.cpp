/*
 * Sorts a program's arguments into options, operands and a handed-through rest, then answers the
 * standard options. ReadCommandOptions looks at one argument at a time and leaves it to ReadOption
 * or ReadOperand; either one reports a failure through the error text, which ends the reading but
 * keeps what was gathered before. AnswerStandardOptions is meant to get that result next, and the
 * program goes on only when it returns nullopt.
 */
#include "command_options.h"

#include <algorithm>
#include <cstdio>

namespace orvane {

namespace {

constexpr const char* kHelpOption = "--help";
constexpr const char* kVersionOption = "--version";
constexpr const char* kEndOfOptions = "--";
constexpr const char* kStandardInputOperand = "-";
constexpr char kValueSeparator = '=';

// The size test comes first because front() must not be called on an empty argument, which
// therefore counts as an operand.
bool LooksLikeOption(const std::string& argument) {
    return argument.size() > 1 && argument.front() == '-';
}

bool IsOwnWord(const std::string& argument, const CommandLineGrammar& grammar) {
    return std::any_of(grammar.ownWords.begin(), grammar.ownWords.end(),
                       [&](const std::string& word) { return argument.starts_with(word); });
}

std::optional<OptionSpec> FindOption(const std::string& name, const CommandLineGrammar& grammar) {
    // Settled before the program's own options are searched, so neither can be redefined to take a
    // value, and "--help=x" is an error.
    if (name == kHelpOption || name == kVersionOption) {
        return OptionSpec{name, false};
    }
    const auto found = std::find_if(grammar.options.begin(), grammar.options.end(),
                                    [&](const OptionSpec& option) { return option.name == name; });
    if (found == grammar.options.end()) {
        return std::nullopt;
    }
    return *found;
}

// Reads the option at `at` (and its value, which may be the next argument);
// moves `at` past what it took. False with `error` set when it is not one.
bool ReadOption(const std::vector<std::string>& arguments, std::size_t& at, const CommandLineGrammar& grammar,
                CommandOptions& read) {
    const std::string& argument = arguments[at];
    const std::size_t separator = argument.find(kValueSeparator);
    const std::string name = argument.substr(0, separator);
    // An argument with a single dash, such as "-x", also gets this far and is refused as unknown.
    // For "--to=5" the name looked up is "--to"; without "=" it is the whole argument.
    const auto option = argument.starts_with(kEndOfOptions) ? FindOption(name, grammar) : std::nullopt;
    if (!option) {
        read.error = "unknown option " + argument;
        return false;
    }
    if (!option->takesValue) {
        if (separator != std::string::npos) {
            read.error = "option " + name + " takes no value";
            return false;
        }
        read.given.push_back({name, ""});
        ++at;
        return true;
    }
    if (separator != std::string::npos) {
        // Only the first "=" separates: "--to=a=b" gives "a=b", and "--to=" gives an empty value
        // instead of taking the next argument.
        read.given.push_back({name, argument.substr(separator + 1)});
        ++at;
        return true;
    }
    if (at + 1 >= arguments.size()) {
        read.error = "option " + name + " needs a value";
        return false;
    }
    // The next argument is the value whatever it looks like: "--to --once" gives "--once", and one
    // of the program's own words is swallowed here too.
    read.given.push_back({name, arguments[at + 1]});
    at += 2;
    return true;
}

bool ReadOperand(const std::string& argument, const CommandLineGrammar& grammar, CommandOptions& read) {
    if (!grammar.takesOperands) {
        read.error = "unexpected argument " + argument;
        return false;
    }
    read.operands.push_back(argument);
    return true;
}

std::string VersionLineOf(const ProgramUsage& program) {
    return program.versionLine.empty() ? program.program + " " + OrvaneVersion() + "\n" : program.versionLine;
}

} // namespace

bool CommandOptions::Has(const std::string& name) const {
    return std::any_of(given.begin(), given.end(),
                       [&](const GivenOption& option) { return option.name == name; });
}

std::vector<std::string> CommandOptions::Values(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& option : given) {
        if (option.name == name) {
            values.push_back(option.value);
        }
    }
    return values;
}

std::optional<std::string> CommandOptions::LastValue(const std::string& name) const {
    // Values keeps the order of the command line, so for "--to 1 --to 2" the last one, "2", wins.
    const std::vector<std::string> values = Values(name);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.back();
}

std::vector<std::string> ArgumentsOf(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

CommandOptions ReadCommandOptions(const std::vector<std::string>& arguments,
                                  const CommandLineGrammar& grammar) {
    CommandOptions read;
    std::size_t at = 0;
    while (at < arguments.size()) {
        const std::string& argument = arguments[at];
        // Comes before the option tests, or a word such as "-fromspooler" would be refused as an
        // unknown option. The word itself is the first argument handed through.
        if (IsOwnWord(argument, grammar)) {
            read.handedThrough.assign(arguments.begin() + static_cast<long>(at), arguments.end());
            return read;
        }
        if (argument == kEndOfOptions) {
            // Past "--" nothing is special any more: "--help", a second "--" and the program's own
            // words all become operands.
            for (++at; at < arguments.size(); ++at) {
                if (!ReadOperand(arguments[at], grammar, read)) {
                    return read;
                }
            }
            return read;
        }
        if (argument == kStandardInputOperand || !LooksLikeOption(argument)) {
            if (!ReadOperand(argument, grammar, read)) {
                return read;
            }
            ++at;
            continue;
        }
        // ReadOption moves the index by one or two whenever it succeeds, which is what brings this
        // loop to its end.
        if (!ReadOption(arguments, at, grammar, read)) {
            return read;
        }
    }
    return read;
}

std::optional<int> AnswerStandardOptions(const CommandOptions& options, const ProgramUsage& program) {
    // An error outranks the rest: "--help --bogus" prints the usage on standard error and ends
    // with 2, not 0.
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", program.program.c_str(), options.error.c_str(),
                     program.usage.c_str());
        return kUsageExitStatus;
    }
    // Asked before the version, so help wins when both are given, in either order.
    if (options.Has(kHelpOption)) {
        std::fputs(program.usage.c_str(), stdout);
        return 0;
    }
    if (options.Has(kVersionOption)) {
        std::fputs(VersionLineOf(program).c_str(), stdout);
        return 0;
    }
    return std::nullopt;
}

} // namespace orvane
