// This machine's own router profiles while the workspace is a remote daemon: a browser here
// opens only the accounts its own router keeps. And whether the first-session hand-off applies.
#include "client/UnixSocketTransport.hpp"
#include "model/TierHeadroom.hpp"
#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {

QCoro::Task<void> RouterStore::refreshBrowserProfilesOnMac(client::CancellationToken cancel) {
    if (store_.connectionState().kind != ConnectionBadgeState::Kind::remoteHTTP) co_return;
    QuorAppStore::Job counted;
    QPointer<RouterStore> self(this);
    const auto captured = store_.client();
    const auto generation = store_.terminalInputGeneration();
    // A client of its own for the local socket, outside the workspace's diagnostics.
    const auto local = std::make_shared<client::QuorRadozuClient>(
        client::UnixSocketTarget{client::UnixSocketTransport::defaultSocketPath(store_.environment())});
    std::vector<ProfileSummary> profiles;
    try {
        auto listing = local->listProfiles(cancel);
        profiles = (co_await std::move(listing)).profiles;
    } catch (...) {
        // No list rather than an old one.
        profiles.clear();
    }
    if (!self || cancel.isCancelled() || !store_.stillOnConnection(captured, generation)) co_return;
    setBrowserProfilesOnMac(std::move(profiles));
}

void RouterStore::setBrowserProfilesOnMac(std::vector<ProfileSummary> profiles) {
    if (profiles == browserProfilesOnMac_) return;
    browserProfilesOnMac_ = std::move(profiles);
    emit profileReadingsChanged();
}

bool RouterStore::showsFirstSessionHandoff() const {
    return store_.connection().isLocal() && store_.connectionState().isLive() && !store_.palette().activeSheet() &&
           !store_.hasUnfinishedSessions() && anyTierHasHeadroom(store_.snapshot().profiles, store_.profileNow());
}

}  // namespace quorlex::store
