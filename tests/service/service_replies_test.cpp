// The replies of the substitute service as the programs read them: compact
// JSON whose member order is part of the contract.

#include "tests/service/https_fetch.h"
#include "tests/support/build_paths.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

// StartService hands this to posix_spawn so that the child inherits the test's environment. POSIX
// leaves the declaration to the program.
extern char** environ;

namespace orvane::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kFirstKey = "demo-key-0001";
constexpr const char* kSecondKey = "demo-key-0002";
constexpr const char* kUnauthorizedBody = R"({"name":"JsonWebTokenError","message":"JsonWebTokenError"})";

// Parsing into ordered_json keeps the members in file order, so a dump() of the result can be
// compared byte for byte with a reply; plain nlohmann::json would sort them by name. If the file
// can't be opened, parse() gets no input and throws, which fails the test.
Json ReadFixture(const std::string& relative) {
    std::ifstream in(std::string(orvane::test::kServiceFixtures) + "/" + relative);
    return Json::parse(in);
}

// Names come back in document order, so comparing them with a list checks the order of the members
// as well as their presence.
std::vector<std::string> MemberNames(const Json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) {
        names.push_back(item.key());
    }
    return names;
}

// Both at() and get<std::string>() throw when the member is absent or is not a string (null
// included), so a malformed element fails the test instead of being skipped.
std::vector<std::string> ValuesOf(const Json& array, const char* member) {
    std::vector<std::string> values;
    for (const Json& element : array) {
        values.push_back(element.at(member).get<std::string>());
    }
    return values;
}

// GoogleTest builds a new fixture object for each test, so each TEST_F talks to a service process
// of its own and no state carries over between tests.
class ServiceRepliesTest : public ::testing::Test {
protected:
    // The path is appended as it stands, so callers must percent-encode it themselves. Without a
    // second argument the request carries the first account's key; the tests pass "" for a request
    // without a key.
    HttpsReply Get(const std::string& pathAndQuery, const std::string& key = kFirstKey) {
        return Fetch({.url = service_.baseUrl() + pathAndQuery, .key = key});
    }

    FaxServiceProcess service_;
};

TEST_F(ServiceRepliesTest, MeIsTheAccountObjectOfTheKey) {
    struct Case {
        const char* key;
        const char* fixture;
        const char* expectedText;
    };
    const Case cases[] = {
        {kFirstKey, "accounts/demo-key-0001.json", R"("allowInternationalFax":false,"account":{)"},
        {kSecondKey, "accounts/demo-key-0002.json", R"("allowInternationalFax":true,"account":{)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const HttpsReply reply = Get("/v1/me", c.key);
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, 200);
        // dump() without an indent writes compact JSON, so this compares whitespace, member order
        // and values in one step.
        EXPECT_EQ(reply.body, ReadFixture(c.fixture).at("me").dump());
        // The expected body above is read from the fixture, so reordering the fixture's members
        // could go unnoticed. This literal independently pins "account" directly after
        // "allowInternationalFax".
        EXPECT_NE(reply.body.find(c.expectedText), std::string::npos);
    }
    // The default cover page sits inside the account object with a member after it.
    const std::string body = Get("/v1/me").body;
    const std::size_t account = body.find(R"("account":{)");
    ASSERT_NE(account, std::string::npos);
    // Searching from the offset of "account" keeps an earlier match from counting, and the comma
    // that ends the literal is what demands a following member.
    EXPECT_NE(body.find(R"("faxDefaultCoverPage":"cp-102",)", account), std::string::npos);
}

TEST_F(ServiceRepliesTest, MissingOrUnknownKeyGetsJsonWebTokenError) {
    const std::string paths[] = {"/v1/me", "/v1/contacts?order=name%20asc&limit=5",
                                 "/coverpages?accountId=a-2001&userId=u-1001&isPublic=true",
                                 "/fax/countries"};
    // The last key is the first account's key in capitals, so it is refused only if keys are
    // compared with case. With four paths and three keys the loops make twelve requests.
    const std::string keys[] = {"", "demo-key-9999", "DEMO-KEY-0001"};
    for (const std::string& path : paths) {
        for (const std::string& key : keys) {
            SCOPED_TRACE(path + " with key '" + key + "'");
            const HttpsReply reply = Get(path, key);
            EXPECT_EQ(reply.status, 401);
            EXPECT_EQ(reply.body, kUnauthorizedBody);
            // find() is case-sensitive, so the capital `Error"` that ends JsonWebTokenError does
            // not match. A hit would mean a lowercase name such as "error" had entered the reply.
            EXPECT_EQ(reply.body.find("error\""), std::string::npos);
        }
    }
}

TEST_F(ServiceRepliesTest, ContactsAreFilteredSortedAndLimited) {
    struct Case {
        const char* query;
        int count;
        std::vector<std::string> names;
    };
    // The full lists show that sorting ignores case: "evelyn" stands between "Alice" and "Glebe
    // Pharmacy", while plain byte order would put it after "Rideau Dental Clinic". The case
    // without a limit expects all eight contacts.
    const Case cases[] = {
        {"order=name%20asc&limit=100",
         8,
         {"Alice", "evelyn", "Glebe Pharmacy", "Hugo", "Kanata Legal Services", "Marc", "Nadia",
          "Rideau Dental Clinic"}},
        {"order=name%20desc&limit=3", 8, {"Rideau Dental Clinic", "Nadia", "Marc"}},
        {"order=name%20asc",
         8,
         {"Alice", "evelyn", "Glebe Pharmacy", "Hugo", "Kanata Legal Services", "Marc", "Nadia",
          "Rideau Dental Clinic"}},
        // Last name, case ignored.
        {"order=name%20asc&query=ORTIZ&limit=10", 1, {"Hugo"}},
        // Fax number.
        {"order=name%20asc&query=6135550166&limit=10", 1, {"Kanata Legal Services"}},
        // An encoded space inside the text.
        {"order=name%20asc&query=dental%20clinic&limit=10", 1, {"Rideau Dental Clinic"}},
        // The count is of all matches, not of those returned.
        {"order=name%20desc&query=a&limit=2", 7, {"Rideau Dental Clinic", "Nadia"}},
        {"order=name%20asc&query=nobody&limit=5", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const HttpsReply reply = Get(std::string("/v1/contacts?") + c.query);
        ASSERT_EQ(reply.status, 200);
        const Json body = Json::parse(reply.body);
        EXPECT_EQ(MemberNames(body), (std::vector<std::string>{"count", "contacts"}));
        EXPECT_EQ(body.at("count"), c.count);
        EXPECT_EQ(ValuesOf(body.at("contacts"), "name"), c.names);
    }
}

TEST_F(ServiceRepliesTest, ContactsHaveOneShape) {
    const HttpsReply reply = Get("/v1/contacts?order=name%20asc&limit=100");
    const Json body = Json::parse(reply.body);
    // Top-level contacts have these five members followed by "contacts"; the entries inside that
    // array have just the five. Nesting therefore ends after one level, and an ordinary person
    // still carries an empty array.
    const std::vector<std::string> memberShape = {"uuid", "name", "lastName", "faxNumber", "isOrganization"};
    std::vector<std::string> topLevelShape = memberShape;
    topLevelShape.push_back("contacts");
    for (const Json& contact : body.at("contacts")) {
        SCOPED_TRACE(contact.dump());
        EXPECT_EQ(MemberNames(contact), topLevelShape);
        EXPECT_TRUE(contact.at("faxNumber").is_string());
        EXPECT_TRUE(contact.at("contacts").is_array());
        for (const Json& member : contact.at("contacts")) {
            EXPECT_EQ(MemberNames(member), memberShape);
            EXPECT_TRUE(member.at("faxNumber").is_string());
        }
    }
    EXPECT_NE(
        reply.body.find(R"({"uuid":"c-1001","name":"Alice","lastName":"Baker","faxNumber":"6135550101",)"
                        R"("isOrganization":false,"contacts":[]})"),
        std::string::npos);
    // A last name may be null or an empty string, and the two must stay distinct in the reply.
    // That is why the loop above checks the type of faxNumber but not of lastName.
    EXPECT_NE(reply.body.find(R"("name":"Rideau Dental Clinic","lastName":null,)"), std::string::npos);
    EXPECT_NE(reply.body.find(R"("name":"Glebe Pharmacy","lastName":"",)"), std::string::npos);
    EXPECT_NE(reply.body.find(
                  R"("isOrganization":true,"contacts":[{"uuid":"m-1101","name":"Bob","lastName":"Chen",)"
                  R"("faxNumber":"6135550111","isOrganization":false},)"),
              std::string::npos);
    // An absent fax number is sent as "" and not as null, which agrees with the is_string() checks
    // in the loop.
    EXPECT_NE(reply.body.find(R"({"uuid":"m-1202","name":"Tom","lastName":null,"faxNumber":"",)"),
              std::string::npos);
}

TEST_F(ServiceRepliesTest, ContactsRefuseAnUnknownOrderOrLimit) {
    // One unknown sort field, one limit that is no number and one that is negative. Each must be
    // refused with 400 rather than replaced by a default.
    for (const char* query :
         {"order=age%20asc", "order=name%20asc&limit=many", "order=name%20asc&limit=-1"}) {
        SCOPED_TRACE(query);
        const HttpsReply reply = Get(std::string("/v1/contacts?") + query);
        EXPECT_EQ(reply.status, 400);
        // Only the start of the body is compared, which fixes the nesting of the error but leaves
        // its wording free.
        EXPECT_TRUE(reply.body.starts_with(R"({"errors":[{"error":")")) << reply.body;
    }
}

TEST_F(ServiceRepliesTest, CoverPagesAreABareArrayOfTheKeysAccount) {
    struct Case {
        const char* key;
        const char* query;
        std::vector<std::string> ids;
        const char* expectedText;
    };
    // The ids in each query belong to the key sent with it; CoverPagesOfAnotherAccountAreNotFound
    // covers mismatches. The expected text begins with `[`, so a wrapper object like the one
    // around contacts would fail.
    const Case cases[] = {
        {kFirstKey,
         "accountId=a-2001&userId=u-1001&isPublic=true",
         {"cp-101", "cp-102", "cp-103"},
         R"([{"uuid":"cp-101","name":"Standard","file":"https://files.orvane.example/cp-101.pdf","isPublic":true},)"},
        {kSecondKey,
         "accountId=a-2002&userId=u-1002&isPublic=true",
         {"cp-201", "cp-202"},
         R"([{"uuid":"cp-201","name":"Legal Notice","file")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const HttpsReply reply = Get(std::string("/coverpages?") + c.query, c.key);
        ASSERT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body.starts_with(c.expectedText)) << reply.body;
        const Json pages = Json::parse(reply.body);
        // A range-for over a JSON object would walk its values, so the type is settled before
        // ValuesOf goes through the elements.
        ASSERT_TRUE(pages.is_array());
        EXPECT_EQ(ValuesOf(pages, "uuid"), c.ids);
    }
}

TEST_F(ServiceRepliesTest, CoverPagesOfAnotherAccountAreNotFound) {
    // All three go out with the first key: another account and user, the key's own account with
    // another user, and no ids at all. They share one reply, so a caller can't tell which part did
    // not match.
    const char* queries[] = {"accountId=a-2002&userId=u-1002&isPublic=true",
                             "accountId=a-2001&userId=u-1002&isPublic=true", "isPublic=true"};
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        const HttpsReply reply = Get(std::string("/coverpages?") + query);
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.body, R"({"error":{"message":"Account not found"}})");
    }
}

TEST_F(ServiceRepliesTest, CountriesAreRowsInFixedMemberOrder) {
    const HttpsReply reply = Get("/fax/countries");
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.starts_with(
        R"({"count":12,"rows":[{"country":"Canada","countryCode":"CA","phoneCode":"+1","mask":"(XXX)-XXX-XXXX"},)"))
        << reply.body;
    EXPECT_NE(reply.body.find(R"({"country":"United Kingdom","countryCode":"UK","phoneCode":"+44",)"
                              R"("mask":"XXXX-XXXXXX"})"),
              std::string::npos);
    const Json body = Json::parse(reply.body);
    EXPECT_EQ(MemberNames(body), (std::vector<std::string>{"count", "rows"}));
    // The literal above fixes the count at 12; this ties the count to the number of rows actually
    // sent, so a row added or dropped without the count fails here.
    EXPECT_EQ(body.at("count"), body.at("rows").size());
    for (const Json& row : body.at("rows")) {
        EXPECT_EQ(MemberNames(row),
                  (std::vector<std::string>{"country", "countryCode", "phoneCode", "mask"}));
        EXPECT_TRUE(row.at("phoneCode").get<std::string>().starts_with("+"));
    }
}

TEST_F(ServiceRepliesTest, ServerInfoNeedsNoKey) {
    // An empty key gets 401 on the paths of MissingOrUnknownKeyGetsJsonWebTokenError, whereas this
    // path must answer 200.
    const HttpsReply reply = Get("/server/info", "");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"print_driver_version":{"value":"1.0.12","updatedAt":"2026-11-30T12:00:00Z"},)"
                          R"("status":"ok"})");
}

TEST_F(ServiceRepliesTest, UnknownPathsAreNotFound) {
    // The requests carry a valid key, so the 404 is about the path and not the account.
    // "/v1/me/extra" shows that a route has to match the whole path and not just its beginning.
    for (const char* path : {"/v2/me", "/v1/me/extra", "/", "/Veltro-storage/uploads/x"}) {
        SCOPED_TRACE(path);
        const HttpsReply reply = Get(path);
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.body, R"({"message":"Not found"})");
    }
}

// ---- downloads ---------------------------------------------------------------

constexpr const char* kDownloads = "/Veltro-storage/downloads/";
constexpr const char* kInstaller = "print-driver/wl-rdpupdate.exe";

TEST_F(ServiceRepliesTest, DownloadsServeOnlyFilesInsideTheirFolder) {
    struct Case {
        std::string path;
        long status;
    };
    // A missing file inside the folder is 404, while a path that leads out of it is 403. `%2e` is
    // a dot and `%2f` a slash, so "print-driver/..%2f..%2faccounts/demo-key-0001.json" means
    // "print-driver/../../accounts/demo-key-0001.json": up to downloads, then up to its parent.
    // The service must therefore judge the decoded path. "%2fetc%2fpasswd" decodes to an absolute
    // path.
    const Case cases[] = {
        {kInstaller, 200},
        {"print-driver/missing.exe", 404},
        {"../countries.json", 403},
        {"%2e%2e/countries.json", 403},
        {"print-driver/..%2f..%2faccounts/demo-key-0001.json", 403},
        {"print-driver/../../server.json", 403},
        {"%2fetc%2fpasswd", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // By default libcurl resolves ".." segments before it sends a URL, so the plain dotted
        // cases would reach the service already shortened. pathAsIs asks for the path to go out as
        // written.
        const HttpsReply reply = Fetch({.url = service_.baseUrl() + kDownloads + c.path, .pathAsIs = true});
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(reply.body, ReadFileBytes(std::string(orvane::test::kServiceFixtures) + "/downloads/" +
                                                kInstaller));
        } else {
            // The status alone does not show what was sent, so the body of each refused request is
            // also searched for text that must not appear in it.
            EXPECT_EQ(reply.body.find("demo-key"), std::string::npos);
            EXPECT_EQ(reply.body.find("printDriverVersion"), std::string::npos);
        }
    }
}

TEST(ServiceDownloadsTest, SymbolicLinksOutOfTheFolderAreRefused) {
    // The links are made in a copy, which leaves the shared fixtures untouched. The folder is
    // declared before the service, so it is destroyed after it and outlives the running process.
    TempDir fixtures;
    fs::copy(orvane::test::kServiceFixtures, fixtures.path(), fs::copy_options::recursive);
    WriteFileBytes(fixtures / "secret.txt", "not for download");
    fs::create_symlink(fixtures / "secret.txt", fixtures / "downloads/secret-link.txt");
    fs::create_directory_symlink(fixtures / "accounts", fixtures / "downloads/accounts-link");
    // This target is relative, so it resolves against the link's own folder and stays inside
    // downloads. The two links above point at absolute paths outside it.
    fs::create_symlink("wl-rdpupdate.exe", fixtures / "downloads/print-driver/installer-link.exe");
    FaxServiceProcess service({.fixtures = fixtures.path()});

    struct Case {
        const char* path;
        long status;
    };
    // The second case has the link in the middle of the path and an ordinary file at its end, so
    // checking just the last component would miss it. The third shows that links as such are
    // allowed; what counts is where they lead.
    const Case cases[] = {
        {"secret-link.txt", 403},
        {"accounts-link/demo-key-0001.json", 403},
        {"print-driver/installer-link.exe", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpsReply reply = Fetch({.url = service.baseUrl() + kDownloads + c.path});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.find("not for download"), std::string::npos);
        EXPECT_EQ(reply.body.find("demo-key"), std::string::npos);
    }
}

// ---- request log ---------------------------------------------------------------

TEST(ServiceRequestLogTest, RecordsTheTargetAsItArrived) {
    TempDir folder;
    const std::string logFile = folder / "requests.jsonl";
    FaxServiceProcess service({.extraArguments = {"--request-log", logFile}});
    // The target mixes `%20` with `%2B`, an encoded plus sign. Decoding it, or encoding it again
    // in another style, would change the text and fail the comparison with "target" below.
    const std::string target = "/v1/contacts?order=name%20asc&query=Rideau%20Dental%2BClinic&limit=5";
    ASSERT_EQ(Fetch({.url = service.baseUrl() + target, .key = kFirstKey}).status, 200);
    ASSERT_EQ(Fetch({.url = service.baseUrl() + "/server/info"}).status, 200);
    // Stopping the service before the file is opened keeps the reads below from racing with its
    // writes. The requests ran one after the other, so the lines are expected in that order.
    service.Stop();

    std::ifstream in(logFile);
    std::string first;
    std::string second;
    ASSERT_TRUE(std::getline(in, first));
    ASSERT_TRUE(std::getline(in, second));
    const Json contacts = Json::parse(first);
    EXPECT_EQ(contacts.at("method"), "GET");
    EXPECT_EQ(contacts.at("target"), target);
    EXPECT_EQ(contacts.at("path"), "/v1/contacts");
    EXPECT_EQ(contacts.at("headers").at("authorization"), std::string("Driver ") + kFirstKey);
    EXPECT_EQ(Json::parse(second).at("target"), "/server/info");
}

// ---- refusing to start ---------------------------------------------------------------

struct StartOutcome {
    // Stays -1 when the program could not be spawned, and is -1 too when a signal ended it, so
    // neither case can be mistaken for an orderly refusal with a positive code.
    int exitCode = -1;
    std::string errorOutput;
};

// Runs the service binary and waits without a time limit until it ends, so it suits only arguments
// that the service refuses; one that started normally would keep the call waiting. The list is
// taken by value because the program's path is inserted at its front.
StartOutcome StartService(std::vector<std::string> arguments) {
    TempDir folder;
    const std::string errorFile = folder / "stderr.txt";
    arguments.insert(arguments.begin(), orvane::test::kServiceBinary);
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, so it is filled after the insert, which may
    // move them, and the vector must stay unchanged until the spawn. The null pointer added
    // afterwards marks the end of the list.
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a file that is read after the process has ended. Unlike a pipe, a
    // file can't fill up and block the child while the parent waits.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, and it takes argv[0] as a
    // path without searching PATH.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    StartOutcome outcome;
    if (error != 0) {
        return outcome;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.errorOutput = ReadFileBytes(errorFile);
    return outcome;
}

TEST(ServiceStartTest, BadFlagsOrFixturesStopItWithAMessage) {
    TempDir brokenFixtures;
    fs::copy(orvane::test::kServiceFixtures, brokenFixtures.path(), fs::copy_options::recursive);
    // The JSON breaks off after "me", so it can't be parsed. The rest of the copy is left as it
    // was, which makes this file the one reason to refuse the folder.
    WriteFileBytes(brokenFixtures / "accounts/demo-key-0001.json", "{\"key\": \"demo-key-0001\", \"me\": ");
    TempDir outbox;
    // These arguments are shared by all cases, and each case then adds a single defect; for "no
    // fixtures flag" the defect is that nothing is added. Port 0 lets the system pick a free port.
    const std::vector<std::string> common = {
        "--port",   "0",          "--cert", DevCertFile("server"), "--key", DevKeyFile("server"),
        "--outbox", outbox.path()};
    struct Case {
        const char* what;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"unknown flag", {"--fixtures", orvane::test::kServiceFixtures, "--colour"}},
        {"delay not a number", {"--fixtures", orvane::test::kServiceFixtures, "--delay-ms", "soon"}},
        {"no fixtures flag", {}},
        {"missing fixtures folder", {"--fixtures", outbox / "nowhere"}},
        {"unreadable account", {"--fixtures", brokenFixtures.path()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const StartOutcome outcome = StartService(arguments);
        // Greater than zero rules out both a normal exit and the -1 that StartService gives for a
        // failed spawn or a death by signal.
        EXPECT_GT(outcome.exitCode, 0);
        EXPECT_FALSE(outcome.errorOutput.empty());
    }
}

} // namespace
} // namespace orvane::test
