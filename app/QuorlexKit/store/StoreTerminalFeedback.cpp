// The sentence shown in a session's terminal and the unsent draft a refusal left, both kept
// per session; a sentence gone takes the session's draft with it.
#include "store/QuorAppStore.hpp"
#include "store/TerminalAttachOwner.hpp"

namespace quorlex::store {

void QuorAppStore::postTerminalFeedback(const std::string& sessionId, std::string text) {
    unsentTerminalDrafts_.modify([&](auto& drafts) { drafts.erase(sessionId); });
    terminalFeedback_.modify([&](auto& map) {
        map[sessionId] = {std::move(text), ++nextNoticeId_};
    });
}

void QuorAppStore::clearTerminalFeedback(const std::string& sessionId,
                                         std::optional<std::uint64_t> noticeId) {
    const auto& map = terminalFeedback_.get();
    const auto it = map.find(sessionId);
    // A later notice for the session stays.
    if (it == map.end() || (noticeId && it->second.id != *noticeId)) return;
    terminalFeedback_.modify([&](auto& m) { m.erase(sessionId); });
}

void QuorAppStore::dropDraftsOfClearedFeedback(
    const std::map<std::string, TerminalNotice>& previous) {
    const auto& now = terminalFeedback_.get();
    std::vector<std::string> gone;
    for (const auto& [id, notice] : previous)
        if (!now.contains(id) && unsentTerminalDrafts_.get().contains(id)) gone.push_back(id);
    if (gone.empty()) return;
    unsentTerminalDrafts_.modify([&](auto& drafts) {
        for (const auto& id : gone) drafts.erase(id);
    });
}

std::optional<std::string> QuorAppStore::unsentTerminalText(const std::string& sessionId) const {
    const auto& drafts = unsentTerminalDrafts_.get();
    const auto found = drafts.find(sessionId);
    const SessionSnapshot* s = session(sessionId);
    if (found == drafts.end() || !s) return std::nullopt;
    if (found->second.owner != TerminalAttachOwner::of(*s, client_.get(), terminalInputGeneration_))
        return std::nullopt;
    return found->second.text;
}

}  // namespace quorlex::store
