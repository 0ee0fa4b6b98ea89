#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvane::test {

// A queued HylaFAX job as its sendq file holds it: each key's values in order
// (documents have several).
using QueueFile = std::map<std::string, std::vector<std::string>>;

QueueFile ReadQueueFile(const std::string& path);

// The first value of `key`; "<none>" when it has none.
std::string One(const QueueFile& file, const std::string& key);

// A HylaFAX server of the test's own on 127.0.0.1 (tools/private-hylafax),
// with no modem: jobs wait in its send queue, where the test reads them.
class PrivateHylafax {
public:
    explicit PrivateHylafax(std::string spool) : spool_(std::move(spool)) {}
    ~PrivateHylafax() { Stop(); }
    PrivateHylafax(const PrivateHylafax&) = delete;
    PrivateHylafax& operator=(const PrivateHylafax&) = delete;

    // Starts it (on `port` when given) and returns "127.0.0.1:PORT".
    std::string Start(const std::string& port = "");

    // Starts it so that `user` must log in with `password` (as the tool
    // reads it, from one line of input); returns "127.0.0.1:PORT".
    std::string StartRequiringPassword(const std::string& user, const std::string& password);

    void Stop();

    // The queued jobs by job id, once there are `expected` of them: faxq
    // rewrites a job's file when it takes the job up, so one can be out of
    // sight for a moment. After a few seconds, whatever is there.
    std::map<int, QueueFile> Queue(std::size_t expected) const;
    std::map<int, QueueFile> Queue() const;

    std::string DocumentBytes(const std::string& document) const;

    const std::string& host() const { return host_; }
    const std::string& spool() const { return spool_; }
    std::string port() const { return host_.substr(host_.rfind(':') + 1); }

private:
    std::string Started(const std::vector<std::string>& argv, const std::string& input);

    std::string spool_;
    std::string host_;
    bool running_ = false;
};

} // namespace orvane::test
