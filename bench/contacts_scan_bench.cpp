// The contacts scan against the reply's size and against a JSON library:
// a 75 KB contacts reply and 2, 4 and 8 times as many contacts. Goals: the
// time per kilobyte stays flat (8 times the reply takes at most 1.25 times
// the time per kilobyte of the 75 KB one), and the scan is faster than
// parsing the same reply with nlohmann-json and making the same records.
// Before any timing, the scan's records are checked field by field against
// what nlohmann-json reads from the same reply; a difference ends the run
// with 1.
//
// contacts_scan_bench [--smoke]   (--smoke: the same sizes, goals not enforced)

#include "bench/bench_support.h"
#include "cloudclient/contacts.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using orvane::bench::Clock;
using orvane::bench::Goal;
using orvane::bench::SecondsSince;

constexpr std::size_t kBaseReplyBytes = 75 * 1024;
constexpr int kMembersPerOrganisation = 3;
constexpr double kLinearityGoal = 1.25;
constexpr double kAgainstJsonGoal = 1.0;
constexpr double kMinimumSeconds = 0.2;
constexpr int kSamples = 7;

// A contact as the service writes it: uuid, name, lastName, faxNumber,
// isOrganization, and for a top-level contact its (maybe empty) list of
// members last.
std::string Contact(int n, bool organisation, const std::string* members) {
    const std::string id = std::to_string(n);
    return R"({"uuid":"c-)" + id + R"(","name":"Contact )" + id + R"( \"Ltd\" Caf\u00e9","lastName":)" +
           (organisation ? std::string("null") : R"("Walsh")") + R"(,"faxNumber":"613555)" + id.substr(0, 4) +
           R"(","isOrganization":)" + (organisation ? "true" : "false") +
           (members ? R"(,"contacts":[)" + *members + "]" : "") + "}";
}

// Every second contact an organisation with three members, until the
// reply holds `bytes`.
std::string ContactsReply(std::size_t bytes) {
    std::string contacts;
    int count = 0;
    while (contacts.size() < bytes) {
        const bool organisation = count % 2 == 1;
        std::string members;
        for (int m = 0; organisation && m < kMembersPerOrganisation; ++m) {
            members += (m ? "," : "") + Contact(100000 + count * 10 + m, false, nullptr);
        }
        contacts += (count ? "," : "") + Contact(count, organisation, &members);
        ++count;
    }
    return R"({"count":)" + std::to_string(count) + R"(,"contacts":[)" + contacts + "]}";
}

std::string DisplayName(const nlohmann::json& contact) {
    std::string name = contact.value("name", "");
    const auto last = contact.find("lastName");
    if (last != contact.end() && last->is_string() && !last->get<std::string>().empty()) {
        name += " " + last->get<std::string>();
    }
    return name;
}

// The same records the scan makes, through a JSON parser.
std::vector<std::string> RecordsThroughJson(const std::string& reply) {
    std::vector<std::string> records;
    const nlohmann::json body = nlohmann::json::parse(reply);
    for (const auto& contact : body["contacts"]) {
        const auto members = contact.find("contacts");
        const int memberCount = members != contact.end() ? static_cast<int>(members->size()) : 0;
        records.push_back(orvane::TopLevelContactRecord(
            contact.value("isOrganization", false), DisplayName(contact), memberCount,
            contact.value("faxNumber", ""), contact.value("uuid", "")));
        for (int m = 0; m < memberCount; ++m) {
            const auto& member = (*members)[static_cast<std::size_t>(m)];
            records.push_back(
                orvane::MemberContactRecord(member.value("isOrganization", false), member.value("name", ""),
                                            member.value("faxNumber", ""), member.value("uuid", "")));
        }
    }
    return records;
}

// The rows a user would see, as nlohmann-json reads them straight from the
// reply (not through the record format), for checking the scan's records.
std::vector<orvane::ContactRow> RowsThroughJson(const std::string& reply) {
    std::vector<orvane::ContactRow> rows;
    const nlohmann::json body = nlohmann::json::parse(reply);
    for (const auto& contact : body["contacts"]) {
        orvane::ContactRow row;
        row.organisation = contact.value("isOrganization", false);
        row.name = DisplayName(contact);
        const auto members = contact.find("contacts");
        const std::size_t memberCount = members != contact.end() ? members->size() : 0;
        row.memberCount = row.organisation ? std::to_string(memberCount) : "";
        row.faxNumber = contact.value("faxNumber", "");
        row.uuid = contact.value("uuid", "");
        rows.push_back(row);
        for (std::size_t m = 0; m < memberCount; ++m) {
            const auto& member = (*members)[m];
            orvane::ContactRow memberRow;
            memberRow.member = true;
            memberRow.name = member.value("name", "");
            memberRow.faxNumber = member.value("faxNumber", "");
            memberRow.uuid = member.value("uuid", "");
            rows.push_back(memberRow);
        }
    }
    return rows;
}

// "" when the scan's records read as nlohmann-json's rows, field by field;
// otherwise the first difference.
std::string RecordsDiffer(const std::vector<std::string>& scanned,
                          const std::vector<orvane::ContactRow>& json) {
    if (scanned.size() != json.size()) {
        return "the scan made " + std::to_string(scanned.size()) + " records, nlohmann-json read " +
               std::to_string(json.size());
    }
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        const orvane::ContactRow row = orvane::ParseContactRecord(scanned[i]);
        const struct {
            const char* field;
            std::string scan;
            std::string expected;
        } fields[] = {
            {"member", row.member ? "yes" : "no", json[i].member ? "yes" : "no"},
            {"organisation", row.organisation ? "yes" : "no", json[i].organisation ? "yes" : "no"},
            {"name", row.name, json[i].name},
            {"member count", row.memberCount, json[i].memberCount},
            {"fax number", row.faxNumber, json[i].faxNumber},
            {"uuid", row.uuid, json[i].uuid},
        };
        for (const auto& f : fields) {
            if (f.scan != f.expected) {
                return "record " + std::to_string(i) + ", " + f.field + ": the scan has \"" + f.scan +
                       "\", nlohmann-json \"" + f.expected + "\"";
            }
        }
    }
    return "";
}

// Median seconds of one call, each sample repeating the call until it has
// run long enough to time.
template <typename Call> double SecondsPerCall(Call call) {
    std::vector<double> samples;
    for (int sample = 0; sample < kSamples; ++sample) {
        int calls = 0;
        const auto start = Clock::now();
        do {
            call();
            ++calls;
        } while (SecondsSince(start) < kMinimumSeconds / kSamples);
        samples.push_back(SecondsSince(start) / calls);
    }
    return orvane::bench::Median(samples);
}

} // namespace

int main(int argc, char** argv) {
    const orvane::bench::BenchArguments arguments = orvane::bench::ReadBenchArguments(argc, argv);
    std::vector<double> microsecondsPerKilobyte;
    double scanAtBase = 0.0;
    double jsonAtBase = 0.0;
    for (const int times : {1, 2, 4, 8}) {
        const std::string reply = ContactsReply(kBaseReplyBytes * static_cast<std::size_t>(times));
        const std::string difference =
            RecordsDiffer(orvane::ScanContactsReply(reply), RowsThroughJson(reply));
        if (!difference.empty()) {
            std::fprintf(stderr, "contacts_scan_bench: at %dx the scan disagrees with nlohmann-json: %s\n",
                         times, difference.c_str());
            return 1;
        }
        std::size_t records = 0;
        const double scan = SecondsPerCall([&] { records = orvane::ScanContactsReply(reply).size(); });
        const double kilobytes = static_cast<double>(reply.size()) / 1024.0;
        microsecondsPerKilobyte.push_back(scan * 1e6 / kilobytes);
        std::printf("contacts scan of %.0f KB (%zu records): %.2f ms, %.2f us per KB\n", kilobytes, records,
                    scan * 1000, microsecondsPerKilobyte.back());
        if (times == 1) {
            scanAtBase = scan;
            std::size_t jsonRecords = 0;
            jsonAtBase = SecondsPerCall([&] { jsonRecords = RecordsThroughJson(reply).size(); });
            std::printf("nlohmann-json on the same reply (%zu records): %.2f ms\n", jsonRecords,
                        jsonAtBase * 1000);
        }
    }
    orvane::bench::GoalTally goals(!arguments.smoke);
    goals.Ratio("contacts scan: time per KB at 8x / at 1x",
                microsecondsPerKilobyte.back() / microsecondsPerKilobyte.front(), Goal::AtMost,
                kLinearityGoal);
    goals.Ratio("contacts scan: scan / nlohmann-json", scanAtBase / jsonAtBase, Goal::AtMost,
                kAgainstJsonGoal);
    return goals.ExitStatus();
}
