/*
 * Folds a flat list of records into prompts, work lines and answers, and words the text of a work
 * line. rows() goes through the records one prompt at a time and fills a work entry with times,
 * tokens and the number of folded answers. segments() later turns that entry into labelled pieces
 * for a given moment, and title() joins them with spaces, so a running group's time can advance
 * without folding again.
 */
#include "conversation/ConversationResponses.hpp"

#include <algorithm>
#include <cmath>

#include "board/BoardReadouts.hpp"
#include "store/AgentReadyClock.hpp"

namespace quorlex::conversation {

namespace {

constexpr std::string_view dot = "\u00B7";

bool isPrompt(const ConversationHistoryRecord& r) { return r.author == ConversationHistoryRecord::youAuthor; }

std::optional<double> seconds(const std::optional<std::int64_t>& at) {
    if (!at) return std::nullopt;
    return static_cast<double>(*at);
}

}  // namespace

std::string responseDurationText(double seconds) {
    // The cap keeps the conversion to an integer within range; fractions of a second are dropped.
    // 3725 gives "1h 2m 5s", while 3599 still goes to the board's format.
    const auto s = static_cast<std::int64_t>(std::min(seconds, 3155760000.0));
    if (s > 3599)
        return std::to_string(s / 3600) + "h " + std::to_string(s / 60 % 60) + "m " + std::to_string(s % 60) + "s";
    return board::durationText(s);
}

std::vector<ConversationWork::Segment> ConversationWork::segments(double now) const {
    std::vector<Segment> out;
    std::optional<double> duration;
    // A running group is measured up to now, a finished one up to its end. A negative or
    // non-finite span is left out rather than shown.
    const auto end = working ? std::optional(now) : finishedAt;
    if (startedAt && end && std::isfinite(*end - *startedAt) && *end - *startedAt >= 0) duration = *end - *startedAt;
    if (working) {
        out.push_back({"Working"});
        // The dot is added only if tokens or a time follow; the count below brings its own, so two
        // dots never meet.
        if (tokens || duration) out.push_back({std::string(dot)});
    }
    if (tokens) {
        out.push_back({store::compactTokens(*tokens), Segment::Heat::tokens, static_cast<double>(*tokens)});
        if (duration) out.push_back({"in"});
    }
    if (duration) out.push_back({responseDurationText(*duration), Segment::Heat::duration, *duration});
    // A finished group of two with 3725 seconds and no tokens reads "1h 2m 5s · 2 responses".
    if (count >= 1) {
        if (!out.empty()) out.push_back({std::string(dot)});
        out.push_back({count == 1 ? std::string("1 response") : std::to_string(count) + " responses"});
    }
    return out;
}

std::string ConversationWork::title(double now) const {
    std::string out;
    for (const auto& s : segments(now)) {
        if (!out.empty()) out += ' ';
        out += s.label;
    }
    return out;
}

// Identity ignores the revision: a message with a new revision is still the same row, though its
// layoutKey() differs. A message and a work row never match.
bool ConversationRow::sameRow(const ConversationRow& other) const {
    if (message() && other.message()) return message()->id == other.message()->id;
    if (work() && other.work()) return work()->promptID == other.work()->promptID;
    return false;
}

std::string ConversationRow::layoutKey() const {
    return message() ? "message/" + message()->revision : "work/" + work()->promptID;
}

std::vector<ConversationRow> ConversationRow::rows(const std::vector<ConversationHistoryRecord>& records,
                                                   const std::optional<std::string>& currentPromptID,
                                                   const std::set<std::string>& expanded,
                                                   const std::map<std::string, ProviderTurn>& turns) {
    std::vector<ConversationRow> out;
    const std::size_t n = records.size();
    std::size_t i = 0;
    while (i < n) {
        out.push_back({records[i]});
        // Records before the first prompt belong to no group and pass through as they are.
        if (!isPrompt(records[i])) {
            ++i;
            continue;
        }
        const auto& prompt = records[i];
        std::size_t next = i + 1;
        while (next < n && !isPrompt(records[next])) ++next;
        const std::size_t answers = next - i - 1;
        // Only the last prompt in the list can be working, even if the given id names an earlier
        // one.
        const bool working = next == n && currentPromptID && *currentPromptID == prompt.id;
        // While work goes on no answer counts as final, so all are folded; afterwards the last one
        // stays outside. Three answers fold as three, then as two.
        const std::size_t folded = working ? answers : (answers > 0 ? answers - 1 : 0);

        ConversationWork work;
        work.promptID = prompt.id;
        work.promptRevision = prompt.revision;
        work.working = working;
        work.count = static_cast<std::int64_t>(folded);
        const auto turn = turns.find(prompt.id);
        // The turn's own start is preferred to the prompt's timestamp, and only a turn supplies
        // tokens.
        if (turn != turns.end()) {
            work.startedAt = static_cast<double>(turn->second.started_at_ms) / 1000.0;
            work.tokens = turn->second.tokens;
        } else {
            work.startedAt = seconds(prompt.timestamp);
        }
        if (turn != turns.end() && turn->second.ended_at_ms)
            work.finishedAt = static_cast<double>(*turn->second.ended_at_ms) / 1000.0;
        else if (answers > 0)
            work.finishedAt = seconds(records[next - 1].timestamp);

        // With nothing folded, an unanswered prompt gets no work line, and a single answer gets
        // one only if there is a valid time span or a token count to show.
        if (!working && folded == 0) {
            if (answers == 0) {
                i = next;
                continue;
            }
            const bool timed = work.startedAt && work.finishedAt && *work.finishedAt >= *work.startedAt;
            if (!timed && !work.tokens) {
                out.push_back({records[i + 1]});
                i = next;
                continue;
            }
        }
        // A prompt may stay in the expanded set while it has nothing folded; its line then counts
        // as closed.
        work.open = folded > 0 && expanded.contains(prompt.id);
        out.push_back({work});
        if (work.open)
            for (std::size_t k = i + 1; k < i + 1 + folded; ++k) out.push_back({records[k]});
        // With the prompt at 4 and the next one at 8, a finished group folds 5 and 6, and 7 is
        // added here whether the group is open or not.
        if (!working && answers > 0) out.push_back({records[next - 1]});
        i = next;
    }
    return out;
}

}  // namespace quorlex::conversation
