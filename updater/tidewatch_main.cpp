// Tidewatch: checks once per start for a newer print driver and offers it.
#include "platform/command_options.h"
#include "updater/dialogs/tidewatch_app.h"

namespace {

constexpr const char* kUsage = "usage: tidewatch [--help | --version]\n"
                               "\n"
                               "Started with the desktop session, Tidewatch asks the update service once\n"
                               "whether a newer print driver is published and offers it in a notice.\n"
                               "\n"
                               "  --help     print this text\n"
                               "  --version  print the version the program stands for, and whether it is\n"
                               "             a development build\n";

} // namespace

int main(int argc, char** argv) {
    const orvane::CommandOptions options =
        orvane::ReadCommandOptions(orvane::ArgumentsOf(argc, argv), {{}, {}, false});
    // A value here is the exit status of a start that ends at once, before the application object
    // exists. The version line is built on every start, since it is an argument of the call.
    if (const auto answered =
            orvane::AnswerStandardOptions(options, {"tidewatch", kUsage, orvane::TidewatchVersionLine()})) {
        return *answered;
    }
    // The application object is a temporary that lives until InitInstance returns; that result
    // becomes the exit status. It gets the original arguments, not the parsed options.
    return orvane::CTidewatchApp().InitInstance(argc, argv);
}
