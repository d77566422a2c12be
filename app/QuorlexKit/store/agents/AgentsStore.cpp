#include "store/agents/AgentsStore.hpp"

#include "store/CommandPalette.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

AgentsStore::AgentsStore(QuorAppStore& store, QObject* parent) : QObject(parent), store_(store) {
    projectRetries_.bind([this] { emit projectRetriesChanged(); });
    connect(&store_.events(), &StoreEvents::connectionLost, this, [this] {
        projectRetries_ = ProjectRetries{};
        // A failed close of an earlier connection no longer applies.
        if (!closeFailures_.empty()) {
            closeFailures_.clear();
            emit closeFailuresChanged();
        }
    });
    // Markers of the previous daemon's switches mean nothing to the next one.
    connect(&store_.events(), &StoreEvents::connectionSwitching, this, [this] { switchingSessionIDs_.clear(); });
    // Every road to a new selection (sidebar, hand-off, switch) brings the composer along.
    connect(&store_.events(), &StoreEvents::sessionSelected, this,
            [this] { syncComposerSelectionForSession(store_.selectedSession()); });
    connect(&store_.events(), &StoreEvents::paletteActionChosen, this, &AgentsStore::carryOutPaletteAction);
    followNeighbours();
}

SlicePtr<AgentsStore> makeAgentsSlice(QuorAppStore& store) { return SlicePtr<AgentsStore>(new AgentsStore(store)); }

void SliceDelete::operator()(AgentsStore* slice) const { delete slice; }

void AgentsStore::carryOutPaletteAction(const CommandPaletteAction& action) {
    if (action.kind != CommandPaletteAction::Kind::spawnPluginSDKSession) return;
    startPolicyPluginAgentInQUOR(ComposerModelSelection::bestAvailableFrontier(), std::nullopt, std::nullopt);
}

}  // namespace quorlex::store
