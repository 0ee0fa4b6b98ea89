// Feeds arbitrary bytes to the scans of the service's replies: none may
// crash, hang or read outside the reply.
#include "cloudclient/account.h"
#include "cloudclient/contacts.h"
#include "cloudclient/countries.h"
#include "cloudclient/cover_pages.h"
#include "cloudclient/fax_submission.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);

    orvane::CountryTable table;
    orvane::FillFromCountriesReply(reply, table);
    orvane::LoadBuiltInTable(reply, table);
    orvane::LoadFlagMap(reply);

    orvane::CoverPageList coverPages;
    orvane::ScanCoverPageList(reply, "cp-1", coverPages);
    orvane::FindCoverPageId(coverPages, reply);
    orvane::PreselectCoverPage(coverPages.names, reply, coverPages.defaultName);

    for (const auto& record : orvane::ScanContactsReply(reply)) {
        orvane::ParseContactRecord(record);
    }
    orvane::ParseContactRecord(reply);

    orvane::AccountDefaultCoverPage(reply);
    orvane::JudgeSubmissionReply(reply);
    return 0;
}
