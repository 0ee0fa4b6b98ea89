#include "startup.h"

#include "reply_text.h"

namespace orvane {

namespace {

constexpr const char* kSpoolerSwitch = "-fromspooler";
constexpr const char* kPagesSwitch = "-pages ";

// The text between the first double quote at or after `from` and the next one;
// "" when either quote is missing.
std::string QuotedTextFrom(const std::string& text, int from) {
    const int opening = TextFind(text, "\"", from);
    if (opening < 0) {
        return {};
    }
    const int closing = TextFind(text, "\"", opening + 1);
    if (closing < 0) {
        return {};
    }
    return TextMiddle(text, opening + 1, closing - opening - 1);
}

// A path typed or passed by hand arrives in one pair of quotes; it would
// never open with them.
std::string WithoutEnclosingQuotes(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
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
    return TrimWhiteSpace(QuotedTextFrom(commandLine, pages));
}

} // namespace orvane
