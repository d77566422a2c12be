// The store's side of the native fleet: the one fleet store with its receipts, the connection
// pair fleet work belongs to, and opening a remote session in the agents section.
#include <QDateTime>

#include <set>

#include "demo/DemoFixtures.hpp"
#include "model/FleetReadouts.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"

namespace quorlex::store {

namespace {

// In the folder the options name, else beside the composer drafts; without either the
// receipts live in memory only.
std::optional<fleet::NativeFleetReceipts> fleetReceipts(const std::optional<std::string>& receiptsDirectory,
                                                        const std::optional<std::string>& draftDirectory) {
    if (receiptsDirectory)
        return fleet::NativeFleetReceipts{*receiptsDirectory, QuorAppStore::fleetReceiptsLimit};
    if (!draftDirectory) return std::nullopt;
    return fleet::NativeFleetReceipts{*draftDirectory + "/Fleet Receipts",
                                      QuorAppStore::fleetReceiptsLimit};
}

}  // namespace

std::unique_ptr<fleet::NativeFleetStore> makeNativeFleet(QuorAppStore& store,
                                                         const std::optional<std::string>& receiptsDirectory,
                                                         const std::optional<std::string>& draftDirectory) {
    fleet::FleetConnection connection{[&store] { return store.connectedClient(); },
                                      [&store] { return store.client(); }};
    auto fleet = std::make_unique<fleet::NativeFleetStore>(std::move(connection), fleetReceipts(receiptsDirectory, draftDirectory));
    QObject::connect(fleet.get(), &fleet::NativeFleetStore::receiptsSetAside, &store, [&store] {
        store.banners().setErrorBannerMessage(std::string(
            "The paired delivery receipts could not be read and were set aside. Deliveries that were "
            "still unconfirmed may need to be checked on the paired computer."));
    });
    return fleet;
}

std::optional<fleet::NativeFleetSource> QuorAppStore::connectedClient() const {
    if (!connection_.isLocal() || !client_ ||
        connectionState_.get().kind != ConnectionBadgeState::Kind::liveSocket)
        return std::nullopt;
    return fleet::NativeFleetSource::of(client_, terminalInputGeneration_);
}

namespace {

std::set<std::string> pausedHosts(const NativeFleetDirectory& directory) {
    std::set<std::string> out;
    for (const auto& h : directory.hosts)
        if (h.availability == "paused") out.insert(h.peerID);
    return out;
}

}  // namespace

// The demo's paired computers; made again only when a device stream was switched, so a
// snapshot costs nothing here.
void QuorAppStore::followDemoFleet() {
    const bool demo = connectionState_.get().kind == ConnectionBadgeState::Kind::offlineDemo;
    if (!demo) {
        if (nativeFleet_->showsPreview()) nativeFleet_->reset();
        return;
    }
    auto next = demo::DemoFixtures::makeFleetDirectory(QDateTime::currentSecsSinceEpoch(), snapshot().devices);
    const auto& shown = nativeFleet_->directory();
    if (nativeFleet_->showsPreview() && shown && pausedHosts(*shown) == pausedHosts(next)) return;
    nativeFleet_->showPreview(std::move(next));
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
