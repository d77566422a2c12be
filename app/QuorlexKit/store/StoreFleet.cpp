// The store's side of the native fleet: the one fleet store with its receipts, the connection
// pair fleet work belongs to, and opening a remote session in the agents section.
#include "model/FleetReadouts.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

namespace {

// Beside the composer drafts when the store keeps them on disk; without a folder the
// receipts live in memory only.
std::optional<fleet::NativeFleetReceipts> fleetReceipts(const std::optional<std::string>& drafts) {
    if (!drafts) return std::nullopt;
    return fleet::NativeFleetReceipts{*drafts + "/Fleet Receipts", QuorAppStore::fleetReceiptsLimit};
}

}  // namespace

std::unique_ptr<fleet::NativeFleetStore> makeNativeFleet(QuorAppStore& store,
                                                         const std::optional<std::string>& drafts) {
    fleet::FleetConnection connection{[&store] { return store.connectedClient(); },
                                      [&store] { return store.client(); }};
    return std::make_unique<fleet::NativeFleetStore>(std::move(connection), fleetReceipts(drafts));
}

std::optional<fleet::NativeFleetSource> QuorAppStore::connectedClient() const {
    if (!connection_.isLocal() || !client_ ||
        connectionState_.get().kind != ConnectionBadgeState::Kind::liveSocket)
        return std::nullopt;
    return fleet::NativeFleetSource::of(client_, terminalInputGeneration_);
}

bool QuorAppStore::openNativeFleetSession(const NativeFleetTarget& target,
                                          const fleet::NativeFleetSource& seen) {
    if (!fleet::sameSource(connectedClient(), seen)) return false;
    if (!fleet::sameSource(nativeFleet_->source(), seen)) return false;
    const auto& directory = nativeFleet_->directory();
    if (!directory || !fleet::sessionFor(*directory, target)) return false;
    // Showing the agents section drops the old selection, so the session opens on a new page.
    selectWorkspace(AppSection::agents);
    nativeFleet_->open(target);
    return true;
}

}  // namespace quorlex::store
