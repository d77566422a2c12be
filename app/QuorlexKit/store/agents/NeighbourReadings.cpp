// The router and device readings the agents views show, handed through so those views include
// only their own slice.
#include "store/QuorAppStore.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {

void AgentsStore::followNeighbours() {
    connect(&store_.devices(), &DevicesStore::remoteAccessChanged, this, &AgentsStore::remoteAccessChanged);
    connect(&store_.router(), &RouterStore::profileChecksChanged, this, &AgentsStore::profileChecksChanged);
    connect(&store_.router(), &RouterStore::profileReadingsChanged, this, &AgentsStore::profileReadingsChanged);
}

SessionBrowser& AgentsStore::sessionBrowser() { return store_.router().sessionBrowser(); }

DeviceLabelDirectory AgentsStore::deviceLabels() const { return store_.devices().deviceLabels(); }

void AgentsStore::openPairedDevice(const std::string& peerID, const fleet::NativeFleetSource& seen) {
    store_.devices().openPairedDevice(peerID, seen);
}

QCoro::Task<void> AgentsStore::checkProfile(std::string provider, std::string id, bool automatic) {
    return store_.router().checkProfile(std::move(provider), std::move(id), automatic);
}

const std::set<std::string>& AgentsStore::checkingProfiles() const { return store_.router().checkingProfiles(); }

const std::map<std::string, std::string>& AgentsStore::profileCheckMessages() const {
    return store_.router().profileCheckMessages();
}

ProfileRefreshMode AgentsStore::profileRefreshMode(const ProfileSummary& profile) const {
    return store_.router().profileRefreshMode(profile);
}

void AgentsStore::openInChromeProfile(const ProfileSummary& profile, const std::optional<std::string>& url) {
    store_.router().openInChromeProfile(profile, url);
}

}  // namespace quorlex::store
