// The outcome record an imported task carries at the end of its text: the source revision,
// the last update, the delivery (pull request, checks, review verdict) and the attempts that
// ran it. Never stored or sent; read from an entry whenever it is needed, and absent for any
// text that does not hold the importer's block exactly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/BoardReadouts.hpp"

namespace quorlex::board {

struct ImportedTaskReceipt {
    struct Delivery {
        std::optional<std::string> pr, checks, verdict;
        // "Review approved · Checks passed" and the like; none when neither word has a text.
        std::optional<std::string> summary() const;
        bool operator==(const Delivery&) const = default;
    };
    struct Attempt {
        std::optional<std::string> node, state;
        std::int64_t fence = 0;
        std::optional<std::int64_t> started, updated, finished;  // seconds since 1970
        std::optional<std::string> stateLabel() const;
        // The first of finished, updated and started that is a plausible time.
        std::optional<std::int64_t> date() const;
        bool operator==(const Attempt&) const = default;
    };

    std::int64_t revision = 0;
    std::int64_t updated = 0;  // seconds since 1970
    std::optional<Delivery> delivery;
    std::optional<std::string> lastHost;
    std::vector<Attempt> attempts;
    bool operator==(const ImportedTaskReceipt&) const = default;

    static std::optional<ImportedTaskReceipt> of(const BoardEntry& entry);
    static std::optional<std::string> stateLabel(const std::optional<std::string>& state);
};

// The verdict's text and the checks' text joined, verdict first; none when neither has one.
std::optional<std::string> deliveryDecisionText(const std::optional<std::string>& checks,
                                                const std::optional<std::string>& verdict);

}  // namespace quorlex::board
