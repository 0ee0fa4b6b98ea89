// The CUPS job hand-off: what the backend reads from CUPS
// (ReadBackendRequest), the info file it writes beside the document
// (JobInfoText, EscapeInfoValue, with or without the CUPS job's uuid) and how the session agent reads that
// file back (ParseJobInfo, UnescapeInfoValue). The first byte picks the check; the texts before NULs are
// arguments and fields, which hold any bytes but NUL like the arguments CUPS passes.
#include "fuzz/fuzz_support.h"
#include "printing/backend_request.h"
#include "printing/job_spool.h"
#include "printing/spooled_jobs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvane::fuzz::Check;
using orvane::fuzz::Contains;
using orvane::fuzz::ContainsAnyOf;
using orvane::fuzz::FuzzInput;

enum HandOff : unsigned { EscapedValue, StoredValue, InfoFile, AnyInfoText, BackendArguments, HandOffCount };

constexpr const char* kPrograms[] = {"lumioui", "norvikui"};
constexpr const char* kJobId = "42";
constexpr const char* kUriPrefix = "orvane:/";
// CUPS passes job-id user title copies options, and the file when there is one.
constexpr int kArgumentsWithoutFile = 6;
constexpr int kArgumentsWithFile = 7;
constexpr unsigned kMostArguments = 9;
constexpr int kJobIdArgument = 1;
constexpr int kUserArgument = 2;
constexpr int kTitleArgument = 3;
constexpr int kFileArgument = 6;

void CheckEscapedValue(const std::string& value) {
    const std::string escaped = orvane::EscapeInfoValue(value);
    Check(!ContainsAnyOf(escaped, "\r\n"), "an escaped value stays on its line");
    Check(orvane::UnescapeInfoValue(escaped) == value, "an escaped value unescapes to itself");
}

void CheckStoredValue(const std::string& stored) {
    Check(orvane::UnescapeInfoValue(stored).size() <= stored.size(), "unescaping never adds bytes");
}

// The info file the backend writes reads back as the same job.
void CheckInfoFile(unsigned program, const std::string& contentType, const std::string& title,
                   const std::string& user, const std::string& jobUuid) {
    orvane::SpoolRequest request;
    request.program = kPrograms[program];
    request.contentType = contentType;
    request.title = title;
    request.userName = user;
    request.jobUuid = jobUuid;
    const std::string info = orvane::JobInfoText(request);
    Check(orvane::fuzz::CountOf(info, "\n") == (jobUuid.empty() ? 4u : 5u),
          "the info file has its four lines whatever the title and user, and one for a job uuid");

    const auto job = orvane::ParseJobInfo(info, kJobId, request.program);
    Check(job.has_value(), "the info file of a job reads back");
    Check(job->title == title && job->contentType == contentType, "title and content type read back whole");
    Check(job->userName.value_or("") == user, "the account that printed it reads back whole");
    Check(job->jobUuid == jobUuid, "the job uuid reads back whole, and none from a file without one");
    Check(job->program == request.program && job->jobId == kJobId, "the job is the one of the file's name");
    Check(!orvane::ParseJobInfo(info, kJobId, kPrograms[1 - program]),
          "an info file naming another program is not that program's job");
}

void CheckAnyInfoText(const std::string& text, unsigned program) {
    const auto job = orvane::ParseJobInfo(text, kJobId, kPrograms[program]);
    if (!Contains(text, "program=")) {
        Check(!job, "an info file without its program line is no job");
    }
    if (job) {
        Check(job->program == kPrograms[program] && job->jobId == kJobId,
              "the job is the one of the file's name");
        Check(!job->userName || Contains(text, "user="), "a job names an account only from a user line");
        Check(job->jobUuid.empty() || Contains(text, "job-uuid="),
              "a job names a CUPS job only from its line");
    }
}

// CUPS's arguments and environment in any shape: the request takes the
// title, user and job id as they are, the program only from the device URI,
// and refuses what is not a job of ours.
void CheckBackendArguments(FuzzInput& input) {
    const int argc = static_cast<int>(input.Choice(kMostArguments));
    const unsigned given = input.Byte(); // which of URI, content type and spool root are set
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(input.Text());
    }
    const std::string uri = input.Text();
    const std::string contentType = input.Text();
    const std::string spoolRoot = input.Text();
    std::vector<const char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    const char* uriGiven = (given & 1) ? uri.c_str() : nullptr;
    const char* typeGiven = (given & 2) ? contentType.c_str() : nullptr;
    const char* rootGiven = (given & 4) ? spoolRoot.c_str() : nullptr;

    const orvane::BackendRequest request =
        orvane::ReadBackendRequest(argc, argv.data(), uriGiven, typeGiven, rootGiven);
    const bool ours = uriGiven && uri.starts_with(kUriPrefix);
    if ((argc != kArgumentsWithoutFile && argc != kArgumentsWithFile) || !ours) {
        Check(!request.error.empty(), "a request that is not a job of ours says why");
        return;
    }
    Check(request.error.empty(), "a job of ours is taken");
    Check(request.spool.program == uri.substr(std::string(kUriPrefix).size()), "the program is the URI's");
    Check(request.spool.jobId == arguments[kJobIdArgument] &&
              request.spool.userName == arguments[kUserArgument] &&
              request.spool.title == arguments[kTitleArgument],
          "job id, user and title are CUPS's arguments as they are");
    Check(request.file == (argc == kArgumentsWithFile ? arguments[kFileArgument] : std::string()),
          "the file is the seventh argument when there is one");
    Check(request.spool.spoolRoot == (rootGiven && !spoolRoot.empty() ? spoolRoot : "/var/spool/orvane"),
          "the spool root is the one given, else the standard one");
    const std::string expectedType =
        typeGiven && !contentType.empty() ? contentType : std::string("application/octet-stream");
    Check(request.spool.contentType == expectedType, "the content type is CUPS's, else unknown");

    // The backend spools only for its own programs; their jobs' titles go
    // through the info file whole.
    for (const char* program : kPrograms) {
        if (request.spool.program == program) {
            const auto job = orvane::ParseJobInfo(orvane::JobInfoText(request.spool), kJobId, program);
            Check(job && job->title == arguments[kTitleArgument] && job->contentType == expectedType,
                  "CUPS's title and content type reach the session agent whole");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const unsigned handOff = input.Choice(HandOffCount);
    const unsigned program = input.Choice(std::size(kPrograms));
    switch (handOff) {
    case EscapedValue:
        CheckEscapedValue(input.Rest());
        break;
    case StoredValue:
        CheckStoredValue(input.Rest());
        break;
    case InfoFile: {
        const std::string contentType = input.Text();
        const std::string title = input.Text();
        const std::string user = input.Text();
        CheckInfoFile(program, contentType, title, user, input.Text());
        break;
    }
    case AnyInfoText:
        CheckAnyInfoText(input.Rest(), program);
        break;
    default:
        CheckBackendArguments(input);
        break;
    }
    return 0;
}
