// Response groups: between two of the user's prompts the agent's final answer stays in view
// and everything it wrote before folds into one line that tells how long the turn took, the
// tokens it used and how many records it hides. Rows are built from records in one pass.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "conversation/ConversationHistoryRecord.hpp"
#include "model/ProviderTurn.hpp"

namespace quorlex::conversation {

struct ConversationWork {
    std::string promptID;
    std::string promptRevision;
    std::optional<double> startedAt;   // seconds since 1970
    std::optional<double> finishedAt;  // seconds since 1970
    bool working = false;
    std::int64_t count = 0;  // records folded away
    bool open = false;
    std::optional<std::uint64_t> tokens;
    bool operator==(const ConversationWork&) const = default;

    struct Segment {
        enum class Heat { none, duration, tokens };
        std::string label;
        Heat heat = Heat::none;
        double value = 0;  // the seconds or the token count a heat colour is taken from
        bool operator==(const Segment&) const = default;
    };
    // The pieces of the group's line at `now` (the end of a working turn), in order.
    std::vector<Segment> segments(double now) const;
    // The labels joined with spaces: the work button's title.
    std::string title(double now) const;
};

// A conversation row: one message, or the folded work after one prompt.
struct ConversationRow {
    std::variant<ConversationHistoryRecord, ConversationWork> value;

    const ConversationHistoryRecord* message() const { return std::get_if<ConversationHistoryRecord>(&value); }
    const ConversationWork* work() const { return std::get_if<ConversationWork>(&value); }
    // Same row: messages of equal ids, or groups of equal prompts; never one of each.
    bool sameRow(const ConversationRow& other) const;
    // What the row's laid-out text depends on: "message/<revision>" or "work/<prompt id>".
    std::string layoutKey() const;

    static std::vector<ConversationRow> rows(const std::vector<ConversationHistoryRecord>& records,
                                             const std::optional<std::string>& currentPromptID,
                                             const std::set<std::string>& expanded,
                                             const std::map<std::string, ProviderTurn>& turns);
};

// The id of the record that stands for a group's line in a text view: this and the prompt's id.
inline constexpr std::string_view workRowPrefix = "work/";

// A turn's length: "45s", "5m 3s" under an hour, "1h 2m 5s" from an hour on.
std::string responseDurationText(double seconds);

}  // namespace quorlex::conversation
