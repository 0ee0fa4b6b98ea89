// LumioUI: the cloud fax client a print job starts.
#include "cloudclient/account.h"
#include "cloudclient/dialogs/lumioui_app.h"
#include "cloudclient/dialogs/lumioui_dlg.h"
#include "cloudclient/send_command.h"
#include "platform/command_line.h"
#include "platform/command_options.h"
#include "platform/process_runner.h"
#include "platform/qt/qt_blocking_work.h"
#include "platform/qt/qt_message_service.h"
#include "platform/qt/termination.h"

#include <QApplication>
#include <QTimer>

namespace {

constexpr const char* kSendOption = "--send";
constexpr const char* kUsage =
    "usage: lumioui [FILE]\n"
    "       lumioui -fromspooler -pages N FILE\n"
    "       lumioui /KEY=KEY\n"
    "       lumioui --send --to NUMBER[,NUMBER...] [--country CC] [--contact NAME]...\n"
    "               [--cover-page NAME | --no-cover-page] [--recipient-name TEXT]\n"
    "               [--subject TEXT] [--remarks TEXT] [--json] FILE...\n"
    "       lumioui --help | --version\n"
    "\n"
    "Without --send LumioUI opens its send window for the print job FILE when a key is\n"
    "stored, else its sign-in window; /KEY=KEY signs in without a window.\n"
    "\n"
    "  --send                   fax each FILE (PDF or PostScript; - is standard input)\n"
    "                           without a window, with the stored key; one fax per FILE\n"
    "  --to NUMBER[,NUMBER...]  fax numbers in the country's format (may be repeated)\n"
    "  --country CC             the numbers' country, by its two-letter code (default US)\n"
    "  --contact NAME           a contact of the account, by its name (may be repeated)\n"
    "  --cover-page NAME        send this cover page first\n"
    "  --no-cover-page          send no cover page\n"
    "  --recipient-name TEXT    whom the cover page names\n"
    "  --subject TEXT           the cover page's subject\n"
    "  --remarks TEXT           the cover page's notes\n"
    "  --json                   print the result as one JSON object\n"
    "  --help                   print this text\n"
    "  --version                print the version\n"
    "\n"
    "A cover page goes with --cover-page, --recipient-name, --subject or --remarks (the\n"
    "account's default unless named). Exit status of --send: 0 every fax was accepted,\n"
    "1 another failure, 2 a bad argument (nothing is sent), 3 a number that does not fit\n"
    "its country or an unknown contact, 4 no key stored, 5 a FILE that is not a PDF or\n"
    "PostScript document, 6 the transfer failed or the service did not accept a fax.\n";

// The command line the window and the silent sign-in read, as the print
// agent or an installer wrote it.
std::string WindowCommandLine(const orvane::CommandOptions& options) {
    std::vector<std::string> arguments = options.operands;
    arguments.insert(arguments.end(), options.handedThrough.begin(), options.handedThrough.end());
    return orvane::JoinCommandLine(arguments);
}

} // namespace

int main(int argc, char** argv) {
    // Taken before Ghostscript or an opener is started, so that none keeps
    // it open.
    orvane::FileDescriptor ready = orvane::TakeReadyDescriptor();
    const orvane::ProgramUsage usage{"lumioui", kUsage};
    orvane::CommandOptions options =
        orvane::ReadCommandOptions(orvane::ArgumentsOf(argc, argv), orvane::LumioUiGrammar());
    if (options.error.empty() && orvane::UsesSendOptionsWithoutSend(options)) {
        options.error = "the fax options need --send";
    }
    if (const auto answered = orvane::AnswerStandardOptions(options, usage)) {
        return *answered;
    }
    // Faxing from a shell needs no window and no display.
    if (options.Has(kSendOption)) {
        return orvane::RunSendCommand(options, usage, orvane::BuiltInCountryResources());
    }
    const std::string commandLine = WindowCommandLine(options);

    // An installer's "/KEY=" signs in without any window (and without a
    // display), whatever key is stored already: a key the service accepts
    // replaces it, so an installer can hand over a new key. Installers read
    // the exit status as "ran", not as the outcome, which goes to stderr.
    if (const auto silentKey = orvane::SilentSignInKey(commandLine)) {
        orvane::SignIn(*silentKey, true);
        return 0;
    }

    QApplication application(argc, argv);
    orvane::InstallQtPlatform();
    orvane::InstallQtBlockingWorkRunner();
    orvane::QuitEventLoopsOnTermination();
    // The first turn of the event loop is the window's, made with the print
    // job: the print agent may start the next LumioUI from then on.
    QTimer::singleShot(0, [&ready] { ready.Reset(); });
    return orvane::CLumioUIApp().InitInstance(commandLine);
}
