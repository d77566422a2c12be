// The agent and router readings the device views show, handed through so those views include
// only their own slice.
#include "store/QuorAppStore.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {

// Hands readings and one action of the agents and router slices through to the device views,
// keeping no state of its own. Each call goes straight to the slice that owns the answer, so
// values are as current as that slice. The one connection made here passes on every router change,
// so a listener must read showsAccountNames again rather than assume the names setting flipped.
void DevicesStore::followNeighbours() {
    connect(&store_.router(), &RouterStore::changed, this, &DevicesStore::accountNamesChanged);
}

std::optional<ModelTier> DevicesStore::bestAvailableStandardTier() const {
    return store_.agents().bestAvailableStandardTier();
}

std::optional<ModelTier> DevicesStore::bestAvailableFrontierTier() const {
    return store_.agents().bestAvailableFrontierTier();
}

std::optional<ModelTier> DevicesStore::effectiveTier(const ComposerModelSelection& selection) const {
    return store_.agents().effectiveTier(selection);
}

// Not a coroutine itself: it returns the agents slice's task, so nothing here outlives the call
// and brief and modelSelection are moved on.
QCoro::Task<void> DevicesStore::startTunnelSetupAgentInQUOR(std::string brief, ComposerModelSelection modelSelection,
                                                            std::optional<ModelTier> tierOverride,
                                                            std::optional<EffortLevel> effortOverride) {
    return store_.agents().startTunnelSetupAgentInQUOR(std::move(brief), std::move(modelSelection), tierOverride,
                                                       effortOverride);
}

bool DevicesStore::showsAccountNames() const { return store_.router().showsNames(); }

}  // namespace quorlex::store
