#pragma once

#include <string>
#include <vector>

namespace orvane {

// What the fax service tells the user of one round (a look at the outbox
// and at HylaFAX's queues), gathered so that a round makes at most one
// desktop notification however many faxes it concerns: 300 faxes that end
// together are one notice that sums them up, not 300.
class RoundNotices {
public:
    // What became of a fax, or of a job (its numbers together) that waits
    // or is held.
    enum class Kind { Sent, Failed, Gone, Refused, Expired, Uncertain, Waiting, Held };

    // `numbers`: the fax number, or the job's numbers "0301, 0302";
    // `regarding`: the job's subject (may be empty); `text`: what to say of
    // it, e.g. "sent (HylaFAX job 3: 1 of 12 dials)".
    void Add(Kind kind, std::string numbers, std::string regarding, std::string text);

    bool empty() const { return items_.empty(); }

    struct Notice {
        std::string summary;
        std::string body;
    };

    // The one notification of what was added: of a single item its own
    // title ("Fax to 0301 sent") and text; of several a count by kind
    // ("3 faxes sent, 1 failed, 2 waiting") and a line for each, the first
    // kMostLines of them.
    Notice Compose() const;

    void Clear() { items_.clear(); }

    static constexpr std::size_t kMostLines = 12;

private:
    struct Item {
        Kind kind;
        std::string numbers;
        std::string regarding;
        std::string text;
    };
    std::vector<Item> items_;
};

} // namespace orvane
