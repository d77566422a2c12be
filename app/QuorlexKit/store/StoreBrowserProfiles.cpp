// This machine's own router profiles while the workspace is a remote daemon: a browser here
// opens only the accounts its own router keeps. And whether the first-session hand-off applies.
#include "client/UnixSocketTransport.hpp"
#include "model/TierHeadroom.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

QCoro::Task<void> QuorAppStore::refreshBrowserProfilesOnMac(client::CancellationToken cancel) {
    if (connectionState_.get().kind != ConnectionBadgeState::Kind::remoteHTTP) co_return;
    Job counted;
    QPointer<QuorAppStore> self(this);
    const auto captured = client_;
    const auto generation = terminalInputGeneration_;
    // A client of its own for the local socket, outside the workspace's diagnostics.
    const auto local = std::make_shared<client::QuorRadozuClient>(
        client::UnixSocketTarget{client::UnixSocketTransport::defaultSocketPath(environment_)});
    std::vector<ProfileSummary> profiles;
    try {
        auto listing = local->listProfiles(cancel);
        profiles = (co_await std::move(listing)).profiles;
    } catch (...) {
        // No list rather than an old one.
        profiles.clear();
    }
    if (!self || cancel.isCancelled() || !stillOnConnection(captured, generation)) co_return;
    setBrowserProfilesOnMac(std::move(profiles));
}

void QuorAppStore::setBrowserProfilesOnMac(std::vector<ProfileSummary> profiles) {
    if (profiles == browserProfilesOnMac_) return;
    browserProfilesOnMac_ = std::move(profiles);
    emit profileReadingsChanged();
}

bool QuorAppStore::showsFirstSessionHandoff() const {
    return connection_.isLocal() && connectionState_.get().isLive() && !activeSheet_.get() &&
           !hasUnfinishedSessions_ && anyTierHasHeadroom(snapshot().profiles, profileNow());
}

}  // namespace quorlex::store
