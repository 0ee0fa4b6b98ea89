// NorvikUI: the fax front-end that gathers every print job of a session.
#include "legacy/dialogs/norvikui_app.h"
#include "platform/command_options.h"

namespace {

constexpr const char* kUsage =
    "usage: norvikui [-fromspooler -pages N FILE TITLE]\n"
    "       norvikui --help | --version\n"
    "\n"
    "NorvikUI gathers the documents printed to the Norvik printer into one fax for\n"
    "HylaFAX. One window runs per user and display; a later start hands its print\n"
    "job to it.\n"
    "\n"
    "  -fromspooler -pages N FILE TITLE  add the print job FILE of N pages, named TITLE\n"
    "                                    (how the print agent starts it)\n"
    "  --help                            print this text\n"
    "  --version                         print the version\n";

// The print agent's arguments are read by the window (and handed to the
// first instance) as they always were.
const orvane::CommandLineGrammar kGrammar{{}, {"-fromspooler"}, false};

} // namespace

int main(int argc, char** argv) {
    const orvane::CommandOptions options =
        orvane::ReadCommandOptions(orvane::ArgumentsOf(argc, argv), kGrammar);
    if (const auto answered = orvane::AnswerStandardOptions(options, {"norvikui", kUsage})) {
        return *answered;
    }
    return orvane::CNorvikUIApp().InitInstance(argc, argv);
}
