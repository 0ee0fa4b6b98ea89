// `lumioui --send`, the real program against the stand-in service over TLS,
// with no display at all: a window would make the program fail.
#include "cloudclient/account.h"
#include "cloudclient/settings_store.h"
#include "platform/process_runner.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using test::FaxServiceOptions;
using test::FaxServiceProcess;
using test::ScopedApiBase;

// A limit against hanging, not a measure of speed: a run that exceeds it is reported as timed out.
constexpr auto kPromptly = std::chrono::seconds(90);
constexpr const char* kAccepted = "Success! Your fax has been sent";
// Matched as raw text in the request log, quotes included, so the number of matches is the number
// of submissions logged.
constexpr const char* kSubmissionPath = "\"path\":\"/v1/fax/send\"";

// A PDF as small as a PDF gets; the service never looks inside.
constexpr const char* kPdf = "%PDF-1.4\n"
                             "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n"
                             "trailer << /Root 1 0 R >>\n"
                             "%%EOF\n";

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". An empty log gives 0.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Runs the installed program as a child process against a local service. A test first calls
// StartService, then SignInWith, then Send, and reads what arrived through Manifests and
// RequestLog. The environment is changed in this process, and the program is started under it.
class LumioUiSendTest : public ::testing::Test {
protected:
    // Starts a service with the given fault options and points the API base at it. It can be
    // called again within a test, which replaces the earlier service.
    void StartService(std::vector<std::string> faults = {}) {
        faults.insert(faults.end(), {"--request-log", logs_ / "requests.jsonl"});
        // The guard of an earlier service goes first: it puts back what it
        // found.
        base_.reset();
        // The new service is started before the assignment ends the old one, so for a moment both
        // are running.
        service_ = std::make_unique<FaxServiceProcess>(FaxServiceOptions{faults});
        base_ = std::make_unique<ScopedApiBase>(service_->baseUrl());
    }

    // Needs a running service, so StartService comes first. A failed ASSERT leaves only this
    // helper, and the test calling it goes on.
    void SignInWith(const std::string& key) { ASSERT_EQ(SignIn(key, true), SignInOutcome::SignedIn) << key; }

    // Puts the program and --send in front of the arguments, runs it to its end and returns the
    // outcome. Standard output and standard error are captured apart, since the tests expect
    // results on the one and reasons for refusal on the other.
    ProcessOutcome Send(std::vector<std::string> arguments, const std::string& input = "") {
        arguments.insert(arguments.begin(), {std::string(test::kInstallDir) + "/lumioui", "--send"});
        // Without input the program gets a null standard input and can't wait for text.
        ProcessOptions options{input.empty() ? StreamMode::Null : StreamMode::Text, StreamMode::Capture,
                               StreamMode::CaptureApart};
        options.inputText = input;
        options.timeLimit = kPromptly;
        // Sends temporary files to a folder of this test's own, where a leftover can be noticed.
        options.environmentChanges = {"TMPDIR=" + temporary_.path()};
        const ProcessOutcome outcome = RunProcessAndWait(arguments, options);
        EXPECT_TRUE(outcome.started);
        EXPECT_FALSE(outcome.timedOut) << "lumioui --send did not end within " << kPromptly.count() << " s";
        return outcome;
    }

    // Reads one manifest for each fax in the outbox. Only valid while service_ is set.
    std::vector<nlohmann::json> Manifests() const {
        std::vector<std::filesystem::path> folders;
        for (const auto& entry : std::filesystem::directory_iterator(service_->outbox())) {
            folders.push_back(entry.path());
        }
        // A directory is listed in no particular order. Sorting by folder name gives the tests a
        // fixed one, and the test with two faxes relies on it matching the order of sending.
        std::sort(folders.begin(), folders.end());
        std::vector<nlohmann::json> manifests;
        for (const auto& folder : folders) {
            auto manifest = nlohmann::json::parse(test::ReadFileBytes(folder / "manifest.json"));
            // Not part of what the service wrote: it is added so that PartBytes can find the files
            // beside the manifest.
            manifest["folder"] = folder.string();
            manifests.push_back(manifest);
        }
        return manifests;
    }

    // Takes a manifest from Manifests(), as it needs the added "folder" member. The part must be
    // one that was stored as a file.
    static std::string PartBytes(const nlohmann::json& manifest, std::size_t part) {
        return test::ReadFileBytes(manifest["folder"].get<std::string>() + "/" +
                                   manifest["parts"][part]["file"].get<std::string>());
    }

    std::string RequestLog() const { return test::ReadFileBytes(logs_ / "requests.jsonl"); }

    // Members are built in this order and destroyed in reverse. The folder therefore exists before
    // the variable names it, and the variable is put back before the folder goes.
    test::TempDir config_;
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    // Qt finds no platform plugin of this name, so starting a graphical application would end the
    // program even on a machine that has a display.
    test::ScopedEnv noPlatform_{"QT_QPA_PLATFORM", "none-such"};
    test::ScopedEnv noDisplay_{"DISPLAY", ""};
    test::ScopedEnv noWayland_{"WAYLAND_DISPLAY", ""};
    test::ScopedEnv quiet_{"ORVANE_DEBUG", ""};
    // The copies of standard input and of PostScript files go here.
    test::TempDir temporary_;
    test::TempDir logs_;
    test::TempDir documents_;
    // Declared after the folders and before base_: at the end the API base is restored first, then
    // the service stops, and only then is the folder with its log removed.
    std::unique_ptr<FaxServiceProcess> service_;
    std::unique_ptr<ScopedApiBase> base_;
};

// The fields and their order are those the send window's own test sees
// for a fax with a cover page.
TEST_F(LumioUiSendTest, TwoNumbersACoverPageAndASubjectArriveAsTheWindowSendsThem) {
    StartService();
    SignInWith("demo-key-0002");
    // Double and single quotes, a percent sign, blanks and UTF-8 letters: a name that would break
    // if it went unescaped through a shell, a format string or a quoted header.
    const std::string pdf = documents_ / "Brief \"Q3\" 100% \xc3\xa9t\xc3\xa9 'final'.pdf";
    test::WriteFileBytes(pdf, kPdf);

    const ProcessOutcome run =
        Send({"--to", "6135550101,(416) 555-0198", "--cover-page", "Legal Notice", "--recipient-name",
              "Dr. Chen", "--subject", "Referral", "--remarks", "Two pages follow", pdf});

    EXPECT_EQ(run.exitCode, 0) << run.capturedError;
    // The path is printed just as it was given, with no quoting or escaping.
    EXPECT_EQ(run.captured, pdf + ": sent: " + kAccepted + "\n");
    EXPECT_EQ(run.capturedError, "");
    const auto manifests = Manifests();
    // Two recipients still make one fax; the numbers travel together in its first part.
    ASSERT_EQ(manifests.size(), 1u);
    const auto& fax = manifests[0];
    std::vector<std::string> names;
    for (const auto& part : fax["parts"]) {
        names.push_back(part["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"recipientFax", "recipientContacts", "coverPage", "file",
                                               "recipientName", "subject", "notes", "coverPageId"}));
    EXPECT_EQ(fax["key"], "demo-key-0002");
    // Each number is reduced to its digits and given +1, though no country was named: "(416)
    // 555-0198" becomes "+14165550198".
    EXPECT_EQ(fax["parts"][0]["value"], "+16135550101,+14165550198");
    // The part is sent even when no contact was chosen, so the positions of the parts after it
    // don't shift.
    EXPECT_EQ(fax["parts"][1]["value"], "");
    EXPECT_EQ(fax["parts"][2]["value"], "true");
    EXPECT_EQ(fax["parts"][3]["contentType"], "application/pdf");
    EXPECT_EQ(PartBytes(fax, 3), kPdf);
    EXPECT_EQ(fax["parts"][4]["value"], "Dr. Chen");
    EXPECT_EQ(fax["parts"][5]["value"], "Referral");
    EXPECT_EQ(fax["parts"][6]["value"], "Two pages follow");
    // The command line gave the name "Legal Notice"; what travels is the id that belongs to it.
    EXPECT_EQ(fax["parts"][7]["value"], "cp-201");
    EXPECT_EQ(test::ReadFileBytes(pdf), kPdf) << "the user's file is left as it was";

    const std::string log = RequestLog();
    EXPECT_EQ(Count(log, kSubmissionPath), 1u) << log;
    EXPECT_NE(log.find("\"authorization\":\"Driver demo-key-0002\""), std::string::npos) << log;
}

// One command line that must fail, with the state to set up for it. The defaults describe the
// plain case: signed in, a healthy service, a good document and no fax kept.
struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments; // the document is appended unless noDocument
    // In the cases below, 2 is a faulty command line, 3 a recipient that can't be used, 4 a
    // missing key, 5 an unusable document and 6 a fax the service didn't confirm.
    int exitCode;
    // When empty, standard error is not checked, since an empty text is found in any string.
    std::string errorMentions;
    std::string outputMentions = ""; // "" when nothing may be printed on standard output
    bool signedIn = true;
    std::vector<std::string> faults = {};
    // The service is stopped after sign-in, so the key is stored but the submission finds nobody
    // listening.
    bool stopService = false;
    bool notADocument = false;
    bool noDocument = false;
    // A reply cut off after the service took the fax: it keeps it, and
    // LumioUI, which cannot know, tells it as not sent.
    std::size_t faxesKept = 0;
};

// Each refusal ends with its own status and says why; no fax is in the
// service's outbox, and for a bad argument nothing was even offered to it.
TEST_F(LumioUiSendTest, EachRefusalEndsWithItsOwnStatusAndMessage) {
    // The values are positional, so a case that sets a late field has to spell out the ones before
    // it: "a reply cut short" lists three times false only to reach faxesKept, which is 1.
    const RefusalCase cases[] = {
        {"a number too short for the country", {"--to", "555123"}, 3, "invalid fax number 555123 for US"},
        {"a number with letters", {"--to", "613555CALL"}, 3, "invalid fax number 613555CALL"},
        {"a number of the wrong country",
         {"--country", "CA", "--to", "2079460958123"},
         3,
         "invalid fax number"},
        {"an unknown contact", {"--contact", "Nobody Atall"}, 3, "no contact is named Nobody Atall"},
        {"no key stored", {"--to", "6135550101"}, 4, "no key is stored", "", false},
        {"a file that is no document",
         {"--to", "6135550101"},
         5,
         "not a PDF or PostScript document",
         "",
         true,
         {},
         false,
         true},
        {"a service that fails",
         {"--to", "6135550101"},
         6,
         "",
         ": not sent: Unable to upload file",
         true,
         {"--http500", "--fault-path", "/v1/fax/send"}},
        {"a reply cut short",
         {"--to", "6135550101"},
         6,
         "",
         ": not sent: Upload Failed : ",
         true,
         {"--cut-reply", "--fault-path", "/v1/fax/send"},
         false,
         false,
         false,
         1},
        {"a service that is gone",
         {"--to", "6135550101"},
         6,
         "",
         ": not sent: Upload Failed : ",
         true,
         {},
         true},
        {"an unknown option", {"--to", "6135550101", "--fax-now"}, 2, "unknown option --fax-now"},
        {"a missing value", {"--to"}, 2, "option --to needs a value", "", true, {}, false, false, true},
        {"no recipient", {"--subject", "Hello"}, 2, "no recipient"},
        {"no file", {"--to", "6135550101"}, 2, "no FILE to send", "", true, {}, false, false, true},
        {"an unknown country", {"--country", "ZZ", "--to", "6135550101"}, 2, "no country ZZ is offered"},
        {"an unknown cover page",
         {"--to", "6135550101", "--cover-page", "Nope"},
         2,
         "no cover page is named Nope"},
        {"a cover page refused twice",
         {"--to", "6135550101", "--no-cover-page", "--subject", "x"},
         2,
         "--no-cover-page does not go with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir config;
        // Covers the fixture's own setting for this case. With a shared folder, the key stored by
        // an earlier case would still be there for "no key stored".
        test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
        // Leaves no submissions of an earlier case to be counted here. Removing a file that isn't
        // there is no error, which the first case needs.
        std::filesystem::remove(logs_ / "requests.jsonl");
        StartService(c.faults);
        if (c.signedIn) {
            SignInWith("demo-key-0001");
        }
        const std::string document = documents_ / (c.notADocument ? "notes 100%.txt" : "letter \"1\".pdf");
        test::WriteFileBytes(document, c.notADocument ? "Dear Sir,\n" : kPdf);
        std::vector<std::string> arguments = c.arguments;
        if (!c.noDocument) {
            arguments.push_back(document);
        }
        const std::string log = logs_ / "requests.jsonl";
        // Not sooner, because signing in needs the service to answer.
        if (c.stopService) {
            service_->Stop();
        }

        const ProcessOutcome run = Send(arguments);

        EXPECT_EQ(run.exitCode, c.exitCode) << run.captured << run.capturedError;
        EXPECT_NE(run.capturedError.find(c.errorMentions), std::string::npos) << run.capturedError;
        if (c.outputMentions.empty()) {
            EXPECT_EQ(run.captured, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the output begins with the document's path and the expected text. What
            // follows, such as the details of a connection error, is left open.
            EXPECT_EQ(run.captured.rfind(document + c.outputMentions, 0), 0u) << run.captured;
        }
        if (!c.stopService) {
            EXPECT_EQ(Manifests().size(), c.faxesKept);
        }
        // With status 6 the submission itself is what failed, so a request may well be in the log.
        // With the others the program has to stop before it.
        if (c.exitCode != 6) {
            EXPECT_EQ(Count(RequestLog(), kSubmissionPath), 0u) << "nothing was offered to the service";
        }
    }
}

// A contact is chosen by the name the contacts window shows; an
// organisation goes with its members, as the window hands them back.
TEST_F(LumioUiSendTest, AContactByNameGoesWithItsMembersBesideATypedNumber) {
    StartService();
    SignInWith("demo-key-0001");
    const std::string pdf = documents_ / "clinic 100%.pdf";
    test::WriteFileBytes(pdf, kPdf);

    const ProcessOutcome run =
        Send({"--country", "CA", "--contact", "Rideau Dental Clinic", "--to", "819 555 0177", pdf});

    EXPECT_EQ(run.exitCode, 0) << run.capturedError;
    const auto manifests = Manifests();
    ASSERT_EQ(manifests.size(), 1u);
    // Only the typed number is here. The clinic is not turned into fax numbers but goes by id in
    // the next part.
    EXPECT_EQ(manifests[0]["parts"][0]["value"], "+18195550177");
    // One name on the command line became three ids, the organisation's own first and its members
    // after it.
    EXPECT_EQ(manifests[0]["parts"][1]["value"], "c-1002,m-1101,m-1102");
    EXPECT_EQ(manifests[0]["parts"][2]["value"], "false");
}

// A PostScript file is made into a PDF as a print job is, and standard input
// is a file like any other: one fax each, in the order given.
TEST_F(LumioUiSendTest, PostScriptAndStandardInputAreSentAsPdfs) {
    StartService();
    SignInWith("demo-key-0001");
    const std::string postScript = documents_ / "Lab results \"March\" 50% \xc3\xa9.ps";
    // Works on a copy, so the shared test data can't be changed. The copy throws if it fails,
    // which ends the test here.
    std::filesystem::copy_file(std::string(test::kTestDataDir) + "/intake/one_page.ps", postScript);
    const std::string original = test::ReadFileBytes(postScript);

    // The "-" stands for standard input, which is fed with kPdf. The files are listed in the order
    // the faxes are expected in.
    const ProcessOutcome run = Send({"--to", "6135550101", "--json", postScript, "-"}, kPdf);

    EXPECT_EQ(run.exitCode, 0) << run.capturedError;
    // The whole of standard output has to be one JSON value: any progress line before or after it
    // would make the parse throw.
    const auto result = nlohmann::json::parse(run.captured);
    EXPECT_EQ(result["status"], 0);
    EXPECT_EQ(result["sent"], true);
    // One entry for each file, in the order of the command line, beside an overall status for the
    // run.
    ASSERT_EQ(result["faxes"].size(), 2u);
    EXPECT_EQ(result["faxes"][0]["file"], postScript);
    EXPECT_EQ(result["faxes"][0]["sent"], true);
    EXPECT_EQ(result["faxes"][0]["answer"], kAccepted);
    EXPECT_EQ(result["faxes"][1]["file"], "-");
    EXPECT_EQ(result["faxes"][1]["answer"], kAccepted);

    const auto manifests = Manifests();
    ASSERT_EQ(manifests.size(), 2u);
    EXPECT_EQ(manifests[0]["parts"][3]["contentType"], "application/pdf");
    // Only the start is compared, as the converted bytes aren't known beforehand.
    EXPECT_EQ(PartBytes(manifests[0], 3).rfind("%PDF-", 0), 0u) << "the PostScript travelled as a PDF";
    EXPECT_EQ(manifests[0]["parts"].size(), 4u) << "no cover page was asked for";
    // Standard input was a PDF already, so it must arrive unchanged.
    EXPECT_EQ(PartBytes(manifests[1], 3), kPdf);
    EXPECT_EQ(test::ReadFileBytes(postScript), original) << "the user's file is left as it was";
    // Checked after the program has ended: whatever it copied or converted under TMPDIR it must
    // have removed itself.
    EXPECT_TRUE(std::filesystem::is_empty(temporary_.path())) << "the copies are gone";
}

} // namespace
} // namespace orvane
