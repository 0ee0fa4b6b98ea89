/*
 * Runs a HylaFAX client program under one login and judges the run by its text as well as its exit
 * code. The password found for that login goes to the program's input and is taken out of both
 * captured streams before the outcome is returned, so the functions that read an outcome
 * afterwards work on text already stripped of it. The login is built the same way for running and
 * for explaining a refusal.
 */
#include "faxservice/hylafax_client.h"

#include "faxservice/sendfax_reply.h"

#include <cstring>

namespace orvane {

std::string Said(const ProcessOutcome& outcome) {
    // The newline keeps an unfinished last output line from running into the first error line: "a"
    // and "b" give "a\nb".
    return outcome.captured + "\n" + outcome.capturedError;
}

HylafaxLogin LoginOf(const FaxServiceSettings& settings, const std::string& server) {
    return {server, settings.faxUser.empty() ? LoginNameOfThisUser() : settings.faxUser};
}

ProcessOutcome RunHylafaxClient(const FaxServiceSettings& settings, const std::string& server,
                                const std::vector<std::string>& argv, std::chrono::milliseconds timeLimit,
                                const std::atomic<bool>* stop, const std::string& home) {
    const HylafaxLogin login = LoginOf(settings, server);
    ProcessOptions options{StreamMode::Text,
                           StreamMode::Capture,
                           StreamMode::CaptureApart,
                           {"HOME=" + (home.empty() ? settings.sendfaxHome : home), "FAXUSER=" + login.user}};
    const SecretLookup password = LookUpHylafaxPassword(login);
    // In any other state no input text is set and the program still runs, as the server may not
    // ask for a password.
    if (password.state == SecretState::Found) {
        options.inputText = password.secret + "\n";
    }
    options.timeLimit = timeLimit;
    options.stop = stop;
    ProcessOutcome outcome = RunProcessAndWait(argv, options);
    // What it said goes to the log and the outcome.
    outcome.captured = WithoutPassword(outcome.captured, password.secret);
    outcome.capturedError = WithoutPassword(outcome.capturedError, password.secret);
    return outcome;
}

bool QueuesListed(const ProcessOutcome& listed) {
    return listed.started && listed.exitCode == 0 && !ServerUnavailable(Said(listed)) &&
           !LoginRefused(Said(listed));
}

std::string Unreachable(const std::string& server) {
    return "the HylaFAX server " + server + " cannot be reached";
}

std::string WhyItFailed(const FaxServiceSettings& settings, const std::string& server,
                        const std::string& program, const ProcessOutcome& outcome) {
    // The order matters: a program that did not start has only its start error to report, and one
    // stopped by the time limit may have left partial text that would mislead the text checks
    // below.
    if (!outcome.started) {
        return program + " cannot be started: " + std::strerror(outcome.startError);
    }
    if (outcome.timedOut) {
        return program + " did not end in time and was stopped";
    }
    if (ServerUnavailable(Said(outcome))) {
        return Unreachable(server);
    }
    if (LoginRefused(Said(outcome))) {
        // The keyring is asked again, since the outcome does not carry the state of the lookup
        // made for the run.
        const HylafaxLogin login = LoginOf(settings, server);
        return WhyLoginRefused(login, LookUpHylafaxPassword(login)).reason;
    }
    return program + " failed: " + FailureText(Said(outcome));
}

ProcessOutcome ListQueues(const FaxServiceSettings& settings, const std::string& server,
                          const std::atomic<bool>* stop, const std::string& home) {
    return RunHylafaxClient(settings, server, {settings.faxstatProgram, "-s", "-d", "-h", server},
                            kFaxstatTimeLimit, stop, home);
}

} // namespace orvane
