/*
 * Turns the tray's choices into a starting model selection, and a submitted request into spawn
 * parameters; neither function starts a session itself.
 */
#include "shell/QuickSpawn.hpp"

namespace quorlex::shell {

ComposerModelSelection QuickSpawnChoices::initialSelection() const {
    return preferredTier ? ComposerModelSelection::pinned(*preferredTier)
                         : ComposerModelSelection::bestAvailableDefault();
}

SessionSpawnParams quickSpawnParams(const QuickSpawnRequest& request) {
    SessionSpawnParams params;
    params.project = "workspace";
    params.workspace = "MenuBar";
    params.cwd = "~";
    params.kind = request.selection.requestedKind(nullptr);
    params.modelClass = request.selection.requestedModelClass();
    params.modelTier = request.selection.requestedTier();
    params.effort = request.effort;
    const QString prompt = request.prompt.trimmed();
    // A prompt of nothing but whitespace counts as none, so params.prompt keeps its initial value.
    if (!prompt.isEmpty()) params.prompt = prompt.toStdString();
    return params;
}

}  // namespace quorlex::shell
