#pragma once

#include "faxservice/fax_job_service.h"
#include "faxservice/hylafax_login.h"
#include "platform/process_runner.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace orvane {

// Running HylaFAX's client programs (sendfax, faxstat) for the fax service,
// and reading how a run went.

inline constexpr std::chrono::milliseconds kFaxstatTimeLimit = std::chrono::minutes(2);

// Everything a HylaFAX client program wrote: its output, then its errors.
// The errors are captured apart, as they would otherwise land inside a line
// of the buffered output.
std::string Said(const ProcessOutcome& outcome);

// Whom every client call to `server` logs in as: the configured user, else
// the uid's login name (what the programs would send themselves).
HylafaxLogin LoginOf(const FaxServiceSettings& settings, const std::string& server);

// Runs one HylaFAX client program (sendfax, faxstat) for `server` with the
// service's own HOME, so no ~/.hylarc changes what it does, and within
// `timeLimit` and the service's stop: a server that stops answering never
// holds the service, and a stop never waits for it.
// `home` is settings.sendfaxHome, or a folder in it whose .hylarc lists jobs
// in other columns. It logs in as the configured user; the program reads the
// stored password from its input only when the server asks for one, and
// never a terminal.
ProcessOutcome RunHylafaxClient(const FaxServiceSettings& settings, const std::string& server,
                                const std::vector<std::string>& argv, std::chrono::milliseconds timeLimit,
                                const std::atomic<bool>* stop, const std::string& home = "");

// Whether faxstat listed the queues. It ends well even when the server
// cannot be reached or its login was refused, having listed nothing: a job
// missing from such a list is not gone.
bool QueuesListed(const ProcessOutcome& listed);

// "the HylaFAX server <server> cannot be reached", for people.
std::string Unreachable(const std::string& server);

// Why a HylaFAX client program's run came to nothing, for people: the
// server away, the login refused (the keyring locked...), the program cut
// short, or what it said.
std::string WhyItFailed(const FaxServiceSettings& settings, const std::string& server,
                        const std::string& program, const ProcessOutcome& outcome);

// Lists both queues of `server` in the columns of `home`'s .hylarc: the
// send queue holds what HylaFAX still works on, the done queue what it has
// finished.
ProcessOutcome ListQueues(const FaxServiceSettings& settings, const std::string& server,
                          const std::atomic<bool>* stop, const std::string& home = "");

} // namespace orvane
