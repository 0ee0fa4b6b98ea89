#include "command_line.h"

namespace orvane {

namespace {

bool IsSwitch(const std::string& argument) {
    return argument.starts_with("-") || argument.starts_with("/KEY=");
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    bool previousWasPagesSwitch = false;
    for (const auto& argument : arguments) {
        if (!line.empty()) {
            line += ' ';
        }
        const bool keepBare = IsSwitch(argument) || previousWasPagesSwitch;
        line += keepBare ? argument : Quoted(argument);
        previousWasPagesSwitch = argument == "-pages";
    }
    return line;
}

std::string CommandLineFromArgv(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return JoinCommandLine(arguments);
}

std::string CommandLineWithProgram(const std::string& programPath, int argc, const char* const* argv) {
    const std::string rest = CommandLineFromArgv(argc, argv);
    return rest.empty() ? Quoted(programPath) : Quoted(programPath) + " " + rest;
}

} // namespace orvane
