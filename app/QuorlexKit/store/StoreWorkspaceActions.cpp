// The workspace composer's choices and its send: the model and effort live here so every
// composer of the window shows the same pair, and the send goes to the selected session.
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

void QuorAppStore::applyComposerModelChange(const ComposerModelSelection& selection) {
    if (composerSelection_ == selection) return;
    composerSelection_ = selection;
    emit composerChanged();
}

void QuorAppStore::applyComposerEffortChange(EffortLevel effort) {
    if (composerEffort_ == effort) return;
    composerEffort_ = effort;
    emit composerChanged();
}

QCoro::Task<bool> QuorAppStore::submitComposerPrompt(std::string prompt, SteerMode mode) {
    const auto& selected = selectedSession_.get();
    if (!selected) co_return false;
    const std::string id = selected->id;
    auto task = steerSession(id, std::move(prompt), mode);
    co_return co_await std::move(task);
}

}  // namespace quorlex::store
