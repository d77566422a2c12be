/*
 * Decides which prompt's group shows as working and attaches the current provider turn to the last
 * prompt. The open prompt is settled first, because matching a running turn depends on it. The one
 * state kept between renders is the revision of the last reply seen while idle.
 */
#include "conversation/ConversationReaderTail.hpp"

namespace quorlex::conversation {

ConversationReaderTail::Render ConversationReaderTail::render(const std::vector<ConversationHistoryRecord>& records,
                                                              bool working,
                                                              const std::map<std::string, ProviderTurn>& turns,
                                                              const std::optional<ProviderTurn>& currentTurn) {
    const ConversationHistoryRecord* last = records.empty() ? nullptr : &records.back();
    const ConversationHistoryRecord* lastPrompt = nullptr;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->fromUser()) {
            lastPrompt = &*it;
            break;
        }
    Render out;
    // No last record and no mark count as the same; a present one never equals a missing one.
    const std::optional<std::string> lastRevision = last ? std::optional(last->revision) : std::nullopt;
    // If an idle render ended on revision "r7", a working render still ending on "r7" opens
    // nothing; the next new record opens the last prompt's group.
    if (working && lastRevision != completedTail_ && lastPrompt) out.openPromptID = lastPrompt->id;
    out.turns = turnsIncludingCurrent(turns, currentTurn, lastPrompt, out.openPromptID);
    // A user's record is not stored, so a prompt still waiting for its reply opens as soon as work
    // is reported.
    if (!working && last && !last->fromUser()) completedTail_ = last->revision;
    return out;
}

std::map<std::string, ProviderTurn> turnsIncludingCurrent(const std::map<std::string, ProviderTurn>& turns,
                                                          const std::optional<ProviderTurn>& currentTurn,
                                                          const ConversationHistoryRecord* lastPrompt,
                                                          const std::optional<std::string>& openPromptID) {
    if (!currentTurn || !lastPrompt || !lastPrompt->timestamp) return turns;
    // Record timestamps are in seconds and turn times in milliseconds.
    const double t = static_cast<double>(*lastPrompt->timestamp) * 1000.0;
    const bool matches = currentTurn->ended_at_ms ? t <= static_cast<double>(*currentTurn->ended_at_ms)
                                                  : openPromptID == lastPrompt->id;
    // For a turn started at 10000 ms, a prompt at second 12 gives 2000 and fits; second 13 gives
    // 3000 and second 9 gives -1000, and both are refused.
    const double since = t - static_cast<double>(currentTurn->started_at_ms);
    if (!matches || since < 0 || since >= 3000) return turns;
    // An existing entry gives way only if it is unfinished and has the same start, so it can take
    // over the current turn's tokens and end.
    if (const auto it = turns.find(lastPrompt->id);
        it != turns.end() && (it->second.ended_at_ms || it->second.started_at_ms != currentTurn->started_at_ms))
        return turns;
    auto out = turns;
    out[lastPrompt->id] = *currentTurn;
    return out;
}

}  // namespace quorlex::conversation
