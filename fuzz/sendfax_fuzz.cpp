// The fax service's scans of outside text: sendfax's output (what HylaFAX
// answered), faxstat's job list, the fax numbers and subject of a sent job's settings, and the
// argument vector made from them. The first byte picks the check.
#include "faxservice/hylafax_login.h"
#include "faxservice/sendfax_arguments.h"
#include "faxservice/sendfax_reply.h"
#include "fuzz/fuzz_support.h"
#include "legacy/fax_job_folder.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::FuzzInput;

// ScanCount stays last, because it is the number of choices handed to Choice. Schedule has no case
// of its own in the switch below and is reached through default.
enum Scan : unsigned { SendfaxOutput, NumbersAndSubject, Schedule, FaxstatList, ScanCount };

// Counted before escaping. Doubling every backslash can at most double the text, so the check
// below allows 2 * 400 = 800 bytes.
constexpr std::size_t kLongestRegardingBytes = 400;

// True for an empty text as well, so a caller that needs at least one digit tests for emptiness
// itself. The cast matters because isdigit is undefined for negative values, which a plain char
// can hold.
bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Bytes from 0x80 up are not controls, so UTF-8 letters pass. Without the cast a signed char would
// make them negative and so less than 0x20.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// The search resumes one byte after each find, so overlapping finds count too: "aa" is in "aaa"
// twice. The result serves as an upper bound, where counting too many does no harm.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

void CheckSendfaxOutput(const std::string& output) {
    const auto faxes = orvane::QueuedFaxes(output);
    // At most, not exactly: the phrase may also stand in text that does not make a valid job line.
    Check(faxes.size() <= Count(output, "request id is "), "every queued job has its line");
    for (const auto& fax : faxes) {
        // The group id may be empty here, since AllDigits accepts an empty text; the job id may
        // not.
        Check(!fax.jobId.empty() && AllDigits(fax.jobId) && AllDigits(fax.groupId), "job ids are digits");
        Check(Contains(output, "request id is " + fax.jobId), "a job id is the one its line gives");
    }
    if (const auto named = orvane::NullDestination(output)) {
        Check(Contains(output, "Null destination for \"" + *named + "\"."),
              "a refused destination is quoted");
    }
    const std::string failure = orvane::FailureText(output);
    Check(!failure.empty() && !Contains(failure, "\n"), "a failure is one line");
    // Checked in one direction only: a refusal needs this text, but the text alone need not be a
    // refusal. The 5 opens a reply code of the permanent kind, while a 4 would mean that a later
    // try may succeed.
    if (orvane::LoginRefused(output)) {
        Check(Contains(output, "Login failed: 5"), "only a login failed for good is a refusal");
    }
    // The password a client was given never reaches the log through a quoted PASS command.
    const std::string shown = orvane::WithoutPassword(output + "\n500 'PASS s e\\c'ret': Syntax error.", "");
    // The sample line comes after whatever the input held, so the hiding has to work behind
    // arbitrary text, and for a password with a blank, a backslash and a quote in it.
    Check(!Contains(shown, "s e\\c'ret"), "a quoted password is hidden");
}

// Follows both texts to the command line: the numbers are split and the subject is escaped, each
// result is checked by itself, and then both go into one argument vector whose layout is checked.
void CheckNumbersAndSubject(const std::string& numbers, const std::string& subject) {
    const std::vector<std::string> split = orvane::SplitFaxNumbers(numbers);
    std::size_t kept = 0;
    for (const std::string& number : split) {
        Check(!number.empty() && !Contains(number, ";"), "a number is one entry");
        Check(std::none_of(number.begin(), number.end(),
                           [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
              "a number has no blanks");
        // Splitting may drop separators and blanks but never add or repeat text: "12; 34" keeps 2
        // + 2 = 4 of its 6 bytes.
        kept += number.size();
        // An empty answer means the number is dialable. Nothing is asked of a number that was
        // turned down, so the rule may be stricter than this check.
        if (!orvane::WhyNotDialable(number)) {
            Check(!Contains(number, "@") && !Contains(number, "\\") && !Contains(number, "\"") &&
                      !HasControl(number),
                  "a dialable number holds nothing HylaFAX reads otherwise");
        }
    }
    Check(kept <= numbers.size(), "the numbers hold no more than their text");

    const std::string regarding = orvane::RegardingText(subject);
    Check(!HasControl(regarding), "the regarding text is one protocol line");
    Check(regarding.size() <= 2 * kLongestRegardingBytes, "the regarding text is bounded");
    // Every backslash is doubled: an escape never reaches the server.
    for (std::size_t at = 0; at < regarding.size(); ++at) {
        // The extra step passes over the second half of a pair, which would otherwise be taken for
        // the start of another. Four backslashes make two pairs; with three, the last has no
        // partner and the check fails.
        if (regarding[at] == '\\') {
            Check(at + 1 < regarding.size() && regarding[at + 1] == '\\', "backslashes come in pairs");
            ++at;
        }
    }

    const std::vector<std::string> documents = {"/job/cover.ps", "/job/document-001.ps"};
    const auto argv =
        orvane::SendfaxArguments({"/usr/bin/sendfax", "localhost"}, {}, regarding, "tag", split, documents);
    // Options and their values alternate up to the "--" in an option's place
    // (a value may be "--" itself: getopt takes it as the value).
    std::size_t at = 1;
    std::size_t destination = 0;
    // Steps of two look only at the places where options stand. For sendfax -d 555 -- a.ps, at
    // goes from 1 to 3 and stops there. The bound on at + 1 keeps the value's index inside the
    // vector.
    for (; at + 1 < argv.size() && argv[at] != "--"; at += 2) {
        Check(argv[at].size() == 2 && argv[at][0] == '-', "options and values alternate");
        // The running index demands the numbers in their given order, with duplicates kept.
        if (argv[at] == "-d") {
            Check(destination < split.size() && argv[at + 1] == split[destination],
                  "each number follows its -d");
            ++destination;
        }
    }
    // The loop can also end by running out of arguments, so the size is tested before argv[at] is
    // read. Comparing the whole tail rules out a missing, extra or reordered document.
    Check(at < argv.size() && argv[at] == "--" &&
              std::vector<std::string>(argv.begin() + static_cast<std::ptrdiff_t>(at) + 1, argv.end()) ==
                  documents,
          "the documents follow the end of the options");
    // The loop catches a -d too many; this catches one too few.
    Check(destination == split.size(), "every number is a destination");
}

void CheckFaxstatList(const std::string& listing) {
    for (const auto& fax : orvane::TaggedFaxes(listing)) {
        Check(!fax.jobId.empty() && AllDigits(fax.jobId), "a listed job has a numeric id");
        Check(!Contains(fax.groupId, "|") && !Contains(fax.tag, "|"), "the columns end at their separators");
        Check(!Contains(fax.number, "\n") && !Contains(fax.tag, "\n"), "a job is one line");
        // Joining the fields again must give a stretch of the listing, which shows that the four
        // columns are neighbours and were taken unchanged from one place.
        Check(Contains(listing, fax.jobId + "|" + fax.groupId + "|" + fax.tag + "|" + fax.number),
              "a job is what its line says");
    }
}

void CheckSchedule(FuzzInput& input) {
    orvane::JobSettings settings;
    settings.scheduleTrue = input.Choice(2);
    settings.schSendImm = input.Choice(2);
    settings.schSendPost = input.Choice(2);
    settings.schPostPonDate = input.Text();
    settings.schPostPonTime = input.Text();
    settings.keepTryingDay = input.Text();
    settings.keepTryingHour = input.Text();
    settings.maxDial = input.Rest();
    const auto schedule = orvane::ScheduleOf(settings, static_cast<std::time_t>(input.Uint32()));
    // Each value may be empty. The others must not begin with '-', which a command line could take
    // for an option, and the emptiness test has to come first because it guards the look at the
    // first character.
    for (const std::string* value : {&schedule.timeToSend, &schedule.killTime, &schedule.maxDials}) {
        Check(value->empty() || ((*value)[0] != '-' && !HasControl(*value)),
              "no schedule value is an option");
    }
    Check(schedule.maxDials.empty() || (AllDigits(schedule.maxDials) && schedule.maxDials.size() <= 3),
          "dials are a small number");
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix.
    Check(schedule.killTime.empty() || schedule.killTime.rfind("now + ", 0) == 0,
          "a kill time counts from the send");
    // The refusal must be empty too: with the box off, even unreadable dates and times are no
    // reason to turn the job down.
    Check(settings.scheduleTrue == 1 || (schedule.timeToSend.empty() && schedule.killTime.empty() &&
                                         schedule.maxDials.empty() && schedule.refusal.empty()),
          "without the schedule box HylaFAX's defaults hold");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.Choice(ScanCount)) {
    case SendfaxOutput:
        CheckSendfaxOutput(input.Rest());
        break;
    // The numbers are read into a variable first because C++ leaves the order of evaluating
    // function arguments open, and Rest would otherwise be able to run before Text.
    case NumbersAndSubject: {
        const std::string numbers = input.Text();
        CheckNumbersAndSubject(numbers, input.Rest());
        break;
    }
    case FaxstatList:
        CheckFaxstatList(input.Rest());
        break;
    default:
        CheckSchedule(input);
        break;
    }
    return 0;
}
