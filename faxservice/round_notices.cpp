/*
 * Gathers what happened to faxes and words it as one summary and one body. Add stores the items in
 * the order they come, and Compose reads them without changing them, so the same items are told
 * again until Clear is called. The kWords table drives the wording: its order is the order of the
 * counts in the summary, while the body keeps the order of adding.
 */
#include "faxservice/round_notices.h"

#include <array>
#include <cstddef>

namespace orvane {

namespace {

struct KindWords {
    const char* single;  // after "Fax to 0301 "
    const char* counted; // after "3 faxes " or "3 "
};

// In the order a summary counts them: how faxes ended first.
constexpr std::array<std::pair<RoundNotices::Kind, KindWords>, 8> kWords{{
    {RoundNotices::Kind::Sent, {"sent", "sent"}},
    {RoundNotices::Kind::Failed, {"failed", "failed"}},
    {RoundNotices::Kind::Gone, {"gone from HylaFAX", "gone from HylaFAX"}},
    {RoundNotices::Kind::Refused, {"not sent", "not sent"}},
    {RoundNotices::Kind::Expired, {"expired without being sent", "expired"}},
    {RoundNotices::Kind::Uncertain, {"may have been sent", "may have been sent"}},
    {RoundNotices::Kind::Waiting, {"waits", "waiting"}},
    {RoundNotices::Kind::Held, {"is held", "held"}},
}};

// Each Kind has a row in kWords, so the search finds one. A new Kind needs a row too: without it
// this would fall back to the words for Sent, and Compose would leave its items out of the counts.
const KindWords& WordsOf(RoundNotices::Kind kind) {
    for (const auto& [known, words] : kWords) {
        if (known == kind) {
            return words;
        }
    }
    return kWords.front().second;
}

std::string RegardingLine(const std::string& regarding) {
    return regarding.empty() ? "" : "Regarding: " + regarding + "\n";
}

} // namespace

void RoundNotices::Add(Kind kind, std::string numbers, std::string regarding, std::string text) {
    items_.push_back({kind, std::move(numbers), std::move(regarding), std::move(text)});
}

RoundNotices::Notice RoundNotices::Compose() const {
    if (items_.empty()) {
        return {};
    }
    if (items_.size() == 1) {
        const Item& item = items_.front();
        return {"Fax to " + item.numbers + " " + WordsOf(item.kind).single,
                RegardingLine(item.regarding) + item.text + "\n"};
    }
    std::string summary;
    for (const auto& [kind, words] : kWords) {
        std::size_t count = 0;
        for (const Item& item : items_) {
            count += item.kind == kind;
        }
        if (count == 0) {
            continue;
        }
        // Only the first part carries the noun, so two Failed items and one Held give "2 faxes
        // failed, 1 held".
        summary += summary.empty() ? std::to_string(count) + (count == 1 ? " fax " : " faxes ")
                                   : ", " + std::to_string(count) + " ";
        summary += words.counted;
    }
    std::string body;
    for (std::size_t at = 0; at < items_.size() && at < kMostLines; ++at) {
        const Item& item = items_[at];
        body += item.numbers + (item.regarding.empty() ? "" : " (" + item.regarding + ")") + ": " +
                WordsOf(item.kind).single + ": " + item.text + "\n";
    }
    // With 15 items the body has 12 lines and then "and 3 more".
    if (items_.size() > kMostLines) {
        body += "and " + std::to_string(items_.size() - kMostLines) +
                " more; each job's outcome.txt in NorvikUI's Done folder tells all.\n";
    }
    return {summary, body};
}

} // namespace orvane
