/*
 * Writes arguments as one line of text and reads quoted ones back. JoinCommandLine decides which
 * arguments stay bare and sends the others through QuoteArgument; ReadQuotedArgument undoes that
 * quoting for one argument at a time. Both sides depend on the same rule: a quote inside is
 * doubled, and a closing quote is followed by a blank or the end.
 */
#include "command_line.h"

namespace orvane {

namespace {

bool IsSwitch(const std::string& argument) {
    return argument.starts_with("-") || argument.starts_with("/KEY=");
}

constexpr char kQuote = '"';
constexpr char kBlank = ' ';

} // namespace

std::string QuoteArgument(const std::string& text) {
    std::string quoted(1, kQuote);
    for (const char c : text) {
        quoted += c;
        if (c == kQuote) {
            quoted += kQuote;
        }
    }
    quoted += kQuote;
    return quoted;
}

std::optional<QuotedArgument> ReadQuotedArgument(const std::string& text, std::size_t opening) {
    if (opening >= text.size() || text[opening] != kQuote) {
        return std::nullopt;
    }
    std::string argument;
    for (std::size_t i = opening + 1; i < text.size(); ++i) {
        if (text[i] != kQuote) {
            argument += text[i];
            continue;
        }
        // Tested before the closing quote, since the first of a pair would otherwise look like the
        // end: "a""b" is read as a"b, with end 6.
        const bool doubled = i + 1 < text.size() && text[i + 1] == kQuote;
        if (doubled) {
            argument += kQuote;
            ++i;
            continue;
        }
        const bool endsArgument = i + 1 == text.size() || text[i + 1] == kBlank;
        if (!endsArgument) {
            return std::nullopt;
        }
        return QuotedArgument{argument, i + 1};
    }
    return std::nullopt;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    bool previousWasPagesSwitch = false;
    // What follows the page count is the document's path and title, which
    // may begin like a switch ("-draft-"): left bare, no reader would find it.
    bool pastPageCount = false;
    for (const auto& argument : arguments) {
        if (!line.empty()) {
            line += ' ';
        }
        // For -pages, 3, -draft- the first is bare as a switch, the second as the page count, and
        // the third is quoted because the count has passed.
        const bool keepBare = previousWasPagesSwitch || (!pastPageCount && IsSwitch(argument));
        line += keepBare ? argument : QuoteArgument(argument);
        pastPageCount = pastPageCount || previousWasPagesSwitch;
        // Needs the updated pastPageCount: a later "-pages" may be a title and must not leave its
        // successor bare.
        previousWasPagesSwitch = !pastPageCount && argument == "-pages";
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
    // Without arguments no blank trails the quoted path.
    return rest.empty() ? QuoteArgument(programPath) : QuoteArgument(programPath) + " " + rest;
}

} // namespace orvane
