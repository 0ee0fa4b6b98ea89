#include "startup.h"

#include "platform/command_line.h"
#include "reply_text.h"

namespace orvane {

namespace {

constexpr const char* kSpoolerSwitch = "-fromspooler";
constexpr const char* kPagesSwitch = "-pages ";

// The quoted argument whose opening quote is the first one at or after
// `from`; "" when there is none, or when it cannot be told where it ends.
std::string QuotedArgumentFrom(const std::string& text, int from) {
    const int opening = TextFind(text, "\"", from);
    if (opening < 0) {
        return {};
    }
    const auto argument = ReadQuotedArgument(text, static_cast<std::size_t>(opening));
    return argument ? argument->text : std::string();
}

// A path typed or passed by hand arrives as one quoted argument; it would
// never open with the quotes. Any other text is the path as it stands.
std::string WithoutEnclosingQuotes(const std::string& text) {
    if (text.starts_with('"')) {
        const auto argument = ReadQuotedArgument(text, 0);
        if (argument && argument->end == text.size()) {
            return argument->text;
        }
    }
    return text;
}

} // namespace

StartupDialog ChooseStartupDialog(const std::string& commandLine, const std::string& storedKey) {
    return (!commandLine.empty() && !storedKey.empty()) ? StartupDialog::Send : StartupDialog::SignIn;
}

std::string ExtractFileArgument(const std::string& commandLine) {
    if (TextFind(commandLine, kSpoolerSwitch) < 0) {
        return TrimWhiteSpace(WithoutEnclosingQuotes(TrimWhiteSpace(commandLine)));
    }
    const int pages = TextFind(commandLine, kPagesSwitch);
    if (pages < 0) {
        return {};
    }
    return TrimWhiteSpace(QuotedArgumentFrom(commandLine, pages));
}

} // namespace orvane
