// Sending a fax: what the substitute service accepts, what it refuses, and
// what it keeps in its outbox for other tests to look at.

#include "tests/service/https_fetch.h"
#include "tests/support/fax_service_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

namespace orvane::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kKey = "demo-key-0001";
constexpr const char* kSendPath = "/v1/fax/send";
constexpr int kFaxesAtOnce = 6;

// A document with every byte value and text that looks like a part boundary,
// so any re-encoding or cut on the way shows.
std::string BinaryDocument(const std::string& tag) {
    // The tag makes each document differ, so a swap between faxes shows. The four rounds add 1024
    // bytes, zero bytes among them, so the result is handled by its length and not as a C string.
    std::string bytes = "%PDF-1.4\n" + tag + "\r\n--boundary\r\n";
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.push_back(static_cast<char>(value));
        }
    }
    return bytes + "\n%%EOF\n";
}

// recipientFax must stay first: the test with several senders finds a form by its first part. The
// last part alone has a file name, which makes it an upload and not a plain field.
std::vector<FormPart> FaxForm(const std::string& recipient, const std::string& document) {
    return {
        {"recipientFax", recipient, "", ""},
        {"recipientContacts", "c-1001,m-1101", "", ""},
        {"coverPage", "cp-102", "", ""},
        {"subject", "Quarterly report", "", ""},
        {"file", document, "report.pdf", "application/pdf"},
    };
}

std::vector<std::string> FaxFolders(const std::string& outbox) {
    std::vector<std::string> names;
    // Takes files as well as folders, so anything left in the outbox shows up.
    for (const auto& entry : fs::directory_iterator(outbox)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator has no set order.
    std::sort(names.begin(), names.end());
    return names;
}

Json ReadManifest(const std::string& faxFolder) {
    return Json::parse(ReadFileBytes(faxFolder + "/manifest.json"));
}

// No time limit is set, and an empty key sends no authorization header, which the "no key" case
// relies on.
HttpsReply Send(const FaxServiceProcess& service, const std::string& key, std::vector<FormPart> form) {
    return Fetch({.url = service.baseUrl() + kSendPath, .key = key, .form = std::move(form)});
}

// Every part of `form` is in the manifest of `faxFolder`, in the same order,
// and in its part file byte for byte.
void ExpectRecordedAsSent(const std::string& faxFolder, const std::vector<FormPart>& form) {
    const Json manifest = ReadManifest(faxFolder);
    const Json& parts = manifest.at("parts");
    // Guards the lookups by index below. It leaves this helper only, so the calling test goes on.
    ASSERT_EQ(parts.size(), form.size());
    for (std::size_t i = 0; i < form.size(); ++i) {
        SCOPED_TRACE(form[i].name);
        const Json& part = parts.at(i);
        // The manifest counts parts from 1: form[0] has index 1, and its bytes are in part-01.bin.
        EXPECT_EQ(part.at("index"), i + 1);
        EXPECT_EQ(part.at("name"), form[i].name);
        EXPECT_EQ(part.at("filename"), form[i].filename);
        EXPECT_EQ(part.at("size"), form[i].content.size());
        EXPECT_EQ(ReadFileBytes(faxFolder + "/" + part.at("file").get<std::string>()), form[i].content);
        // A plain field also has its text in the manifest, while an upload has its content type
        // there and its bytes just in the part file.
        if (form[i].filename.empty()) {
            EXPECT_EQ(part.at("value"), form[i].content);
        } else {
            EXPECT_EQ(part.at("contentType"), form[i].contentType);
            EXPECT_FALSE(part.contains("value"));
        }
    }
}

TEST(FaxSendTest, AcceptedFaxIsRecordedPartByPart) {
    FaxServiceProcess service;
    const std::vector<FormPart> first = FaxForm("6135550101", BinaryDocument("first"));
    const std::vector<FormPart> second = FaxForm("4165550198", BinaryDocument("second"));

    // A new service starts counting at 1, so two faxes sent in turn get known ids and folders.
    const HttpsReply reply = Send(service, kKey, first);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"success":true,"faxId":"fax-0001"})");
    EXPECT_EQ(Send(service, kKey, second).body, R"({"success":true,"faxId":"fax-0002"})");

    EXPECT_EQ(FaxFolders(service.outbox()), (std::vector<std::string>{"0001", "0002"}));
    const Json manifest = ReadManifest(service.outbox() + "/0001");
    EXPECT_EQ(manifest.at("faxId"), "fax-0001");
    EXPECT_EQ(manifest.at("key"), kKey);
    EXPECT_EQ(manifest.at("parts").at(0).at("file"), "part-01.bin");
    ExpectRecordedAsSent(service.outbox() + "/0001", first);
    ExpectRecordedAsSent(service.outbox() + "/0002", second);
}

TEST(FaxSendTest, FaxesSentAtOnceGetFoldersOfTheirOwn) {
    FaxServiceProcess service;
    std::vector<std::vector<FormPart>> forms;
    for (int i = 0; i < kFaxesAtOnce; ++i) {
        // The endings 10 to 15 keep the recipients distinct and of one length.
        forms.push_back(
            FaxForm("61355502" + std::to_string(10 + i), BinaryDocument("fax " + std::to_string(i))));
    }
    // Sized before the threads start, so each sender writes an element of its own and nothing
    // moves underneath.
    std::vector<HttpsReply> replies(forms.size());
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        // i is captured by value because the loop goes on while the thread runs; the rest is
        // captured by reference and lives past the joins.
        senders.emplace_back([&, i] { replies[i] = Send(service, kKey, forms[i]); });
    }
    for (std::thread& sender : senders) {
        // Reading a reply before its sender is joined would be a data race.
        sender.join();
    }

    std::set<std::string> faxIds;
    for (const HttpsReply& reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.body;
        faxIds.insert(Json::parse(reply.body).at("faxId").get<std::string>());
    }
    // The set drops duplicates, so six entries mean six different ids.
    EXPECT_EQ(faxIds.size(), forms.size());
    const std::vector<std::string> folders = FaxFolders(service.outbox());
    ASSERT_EQ(folders.size(), forms.size());
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const std::string path = service.outbox() + "/" + folder;
        const Json manifest = ReadManifest(path);
        // Which sender gets which number depends on timing, so folder and id are matched with each
        // other and the form is looked up by recipient.
        EXPECT_EQ(manifest.at("faxId"), "fax-" + folder);
        EXPECT_EQ(faxIds.count(manifest.at("faxId").get<std::string>()), 1u);
        // The recipient tells which sender's form this folder must hold.
        const std::string recipient = manifest.at("parts").at(0).at("value").get<std::string>();
        const auto form = std::find_if(forms.begin(), forms.end(), [&](const std::vector<FormPart>& f) {
            return f[0].content == recipient;
        });
        // The iterator is dereferenced next, so a recipient that no form has must end the test
        // here.
        ASSERT_NE(form, forms.end());
        ExpectRecordedAsSent(path, *form);
    }
}

TEST(FaxSendTest, RefusedFaxesLeaveNothingBehind) {
    FaxServiceProcess service;
    const std::string document = BinaryDocument("refused");
    // A document that is not empty, so the first two cases lack just the recipients.
    const FormPart file = {"file", document, "report.pdf", "application/pdf"};
    struct Case {
        const char* what;
        std::string key;
        std::vector<FormPart> form;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {"no recipients",
         kKey,
         {{"subject", "Hello", "", ""}, file},
         400,
         R"({"errors":[{"error":"No recipients"}]})"},
        {"empty recipients",
         kKey,
         {{"recipientFax", "", "", ""}, {"recipientContacts", "", "", ""}, file},
         400,
         R"({"errors":[{"error":"No recipients"}]})"},
        {"no document",
         kKey,
         {{"recipientFax", "6135550101", "", ""}},
         400,
         R"({"errors":[{"error":"No document"}]})"},
        {"empty document",
         kKey,
         {{"recipientContacts", "c-1001", "", ""}, {"file", "", "empty.pdf", ""}},
         400,
         R"({"errors":[{"error":"No document"}]})"},
        {"unknown key", "demo-key-9999", FaxForm("6135550101", document), 401,
         R"({"name":"JsonWebTokenError","message":"JsonWebTokenError"})"},
        {"no key", "", FaxForm("6135550101", document), 401,
         R"({"name":"JsonWebTokenError","message":"JsonWebTokenError"})"},
    };
    // All cases share one service, so a fax wrongly kept by one also shows in the later outbox
    // checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpsReply reply = Send(service, c.key, c.form);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_TRUE(FaxFolders(service.outbox()).empty());
    }
    // A refusal does not use up a number.
    EXPECT_EQ(Send(service, kKey, FaxForm("6135550101", document)).body,
              R"({"success":true,"faxId":"fax-0001"})");
}

} // namespace
} // namespace orvane::test
