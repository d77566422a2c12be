// The sentence shown in a session's terminal, kept per session; a new one drops the session's
// unsent draft.

#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"

namespace quorlex::store {

void StoreBanners::postTerminalFeedback(const std::string& sessionId, std::string text) {
    store_.drafts_->unsentTerminalDrafts_.modify([&](auto& drafts) { drafts.erase(sessionId); });
    terminalFeedback_.modify([&](auto& map) {
        map[sessionId] = {std::move(text), ++nextNoticeId_};
    });
}

void StoreBanners::clearTerminalFeedback(const std::string& sessionId,
                                         std::optional<std::uint64_t> noticeId) {
    const auto& map = terminalFeedback_.get();
    const auto it = map.find(sessionId);
    // A later notice for the session stays.
    if (it == map.end() || (noticeId && it->second.id != *noticeId)) return;
    terminalFeedback_.modify([&](auto& m) { m.erase(sessionId); });
}

}  // namespace quorlex::store
