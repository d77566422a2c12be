// The store's side of the native fleet: the one fleet store with its receipts, the connection
// pair fleet work belongs to, and opening a remote session in the agents section.

#include <QDateTime>

#include <set>

#include "demo/DemoFixtures.hpp"
#include "model/FleetReadouts.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreFleet.hpp"

namespace quorlex::store {

namespace {

// In the folder the options name, else beside the composer drafts; without either the
// receipts live in memory only.
std::optional<fleet::NativeFleetReceipts> fleetReceipts(const std::optional<std::string>& receiptsDirectory,
                                                        const std::optional<std::string>& draftDirectory) {
    if (receiptsDirectory)
        return fleet::NativeFleetReceipts{*receiptsDirectory, StoreFleet::fleetReceiptsLimit};
    if (!draftDirectory) return std::nullopt;
    return fleet::NativeFleetReceipts{*draftDirectory + "/Fleet Receipts",
                                      StoreFleet::fleetReceiptsLimit};
}

}  // namespace

StoreFleet::StoreFleet(QuorAppStore& store, const std::optional<std::string>& receiptsDirectory,
                       const std::optional<std::string>& draftDirectory)
    : store_(store) {
    fleet::FleetConnection connection{[this] { return connectedClient(); },
                                      [&store] { return store.client(); }};
    nativeFleet_ = std::make_unique<fleet::NativeFleetStore>(std::move(connection), fleetReceipts(receiptsDirectory, draftDirectory));
    QObject::connect(nativeFleet_.get(), &fleet::NativeFleetStore::receiptsSetAside, &store, [&store] {
        store.banners().setErrorBannerMessage(std::string(
            "The paired delivery receipts could not be read and were set aside. Deliveries that were "
            "still unconfirmed may need to be checked on the paired computer."));
    });
}

std::optional<fleet::NativeFleetSource> StoreFleet::connectedClient() const {
    if (!store_.connection_.isLocal() || !store_.client_ ||
        store_.connectionState_.get().kind != ConnectionBadgeState::Kind::liveSocket)
        return std::nullopt;
    return fleet::NativeFleetSource::of(store_.client_, store_.terminalInputGeneration_);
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
void StoreFleet::followDemoFleet() {
    const bool demo = store_.connectionState_.get().kind == ConnectionBadgeState::Kind::offlineDemo;
    if (!demo) {
        if (nativeFleet_->showsPreview()) nativeFleet_->reset();
        return;
    }
    auto next = demo::DemoFixtures::makeFleetDirectory(QDateTime::currentSecsSinceEpoch(), store_.snapshot().devices);
    const auto& shown = nativeFleet_->directory();
    if (nativeFleet_->showsPreview() && shown && pausedHosts(*shown) == pausedHosts(next)) return;
    nativeFleet_->showPreview(std::move(next));
}

bool StoreFleet::openNativeFleetSession(const NativeFleetTarget& target,
                                        const fleet::NativeFleetSource& seen) {
    if (!fleet::sameSource(connectedClient(), seen)) return false;
    if (!fleet::sameSource(nativeFleet_->source(), seen)) return false;
    const auto& directory = nativeFleet_->directory();
    if (!directory || !fleet::sessionFor(*directory, target)) return false;
    // Showing the agents section drops the old selection, so the session opens on a new page.
    store_.selectWorkspace(AppSection::agents);
    nativeFleet_->open(target);
    return true;
}

}  // namespace quorlex::store
