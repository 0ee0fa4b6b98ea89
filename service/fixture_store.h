#pragma once

#include "reply.h"

#include <filesystem>
#include <map>
#include <string>

namespace orvane::service {

// One account of the demo data, reached through its application key.
struct Account {
    std::string key;
    // The /v1/me reply, members in the order of the fixture.
    Json me;
    // Top-level contacts as stored; organisations carry their members.
    Json contacts = Json::array();
    Json coverPages = Json::array();

    std::string userId() const { return me.at("userId").get<std::string>(); }
    std::string accountId() const { return me.at("accountId").get<std::string>(); }
};

// The demo data of one fixtures folder:
//   accounts/*.json  one account each: {"key", "me", "contacts", "coverPages"}
//   countries.json   the rows of /fax/countries
//   server.json      {"printDriverVersion": {"value", "updatedAt"},
//                     "precedingMembers": {...} (optional: members that the
//                     /server/info reply sends before print_driver_version)}
//   downloads/       files served below /Veltro-storage/downloads/
class FixtureStore {
public:
    // Throws std::runtime_error naming the file when something is missing
    // or malformed, so a broken fixture stops the service at start.
    static FixtureStore Load(const std::filesystem::path& dir);

    // nullptr for an unknown key.
    const Account* FindAccount(const std::string& key) const;
    const Json& countries() const { return countries_; }
    const Json& printDriverVersion() const { return printDriverVersion_; }
    const Json& infoPrecedingMembers() const { return infoPrecedingMembers_; }
    const std::filesystem::path& downloadsDir() const { return downloadsDir_; }

private:
    std::map<std::string, Account> accounts_;
    Json countries_ = Json::array();
    Json printDriverVersion_;
    Json infoPrecedingMembers_ = Json::object();
    std::filesystem::path downloadsDir_;
};

} // namespace orvane::service
