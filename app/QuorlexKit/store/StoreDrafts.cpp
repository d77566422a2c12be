// The composer's draft of the selected session, and the terminal keys a refusal left unsent.
#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"

#include <vector>

#include "store/QuorAppStore.hpp"
#include "store/TerminalAttachOwner.hpp"

namespace quorlex::store {

std::string StoreDrafts::composerDraft() const {
    const auto& selected = store_.selectedSession_.get();
    if (selected) return store_.restoration_->draftFor(&*selected);
    return store_.restoration_->draft(store_.selectedSessionId_.get());
}

void StoreDrafts::setComposerDraft(const std::string& text) {
    const auto& selected = store_.selectedSession_.get();
    if (selected)
        store_.restoration_->setDraft(text, &*selected);
    else
        store_.restoration_->replaceDraft(text, store_.selectedSessionId_.get());
}

void StoreDrafts::dropDraftsOfClearedFeedback(
    const std::map<std::string, TerminalNotice>& previous) {
    const auto& now = store_.banners_->terminalFeedback_.get();
    std::vector<std::string> gone;
    for (const auto& [id, notice] : previous)
        if (!now.contains(id) && unsentTerminalDrafts_.get().contains(id)) gone.push_back(id);
    if (gone.empty()) return;
    unsentTerminalDrafts_.modify([&](auto& drafts) {
        for (const auto& id : gone) drafts.erase(id);
    });
}

std::optional<std::string> StoreDrafts::unsentTerminalText(const std::string& sessionId) const {
    const auto& drafts = unsentTerminalDrafts_.get();
    const auto found = drafts.find(sessionId);
    const SessionSnapshot* s = store_.session(sessionId);
    if (found == drafts.end() || !s) return std::nullopt;
    if (found->second.owner !=
        TerminalAttachOwner::of(*s, store_.client_.get(), store_.terminalInputGeneration_))
        return std::nullopt;
    return found->second.text;
}

}  // namespace quorlex::store
