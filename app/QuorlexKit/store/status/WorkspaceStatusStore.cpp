// The workspace status slice: the listed sessions folded into one status with the heading
// members, raised by the paired agents while the fleet is this connection's.
#include "store/StoreFleet.hpp"
#include "store/status/WorkspaceStatusStore.hpp"
#include "store/StoreContinuations.hpp"

#include "model/FleetReadouts.hpp"

namespace quorlex::store {

WorkspaceStatusStore::WorkspaceStatusStore(QuorAppStore& store, QObject* parent)
    : QObject(parent), store_(store) {
    const auto told = [this] { emit changed(); };
    state_.local.bind(told);
    state_.members.bind(told);
    state_.scheduleCount.bind(told);
    connect(&store_.events(), &StoreEvents::sidebarRefreshing, this, &WorkspaceStatusStore::refresh);
    // The paired agents raise the workspace status.
    connect(store_.fleet_->nativeFleet_.get(), &fleet::NativeFleetStore::directoryChanged, this,
            &WorkspaceStatusStore::changed);
}

SlicePtr<WorkspaceStatusStore> makeWorkspaceStatusSlice(QuorAppStore& store) {
    return SlicePtr<WorkspaceStatusStore>(new WorkspaceStatusStore(store));
}

void SliceDelete::operator()(WorkspaceStatusStore* slice) const { delete slice; }

AgentWorkspaceStatus WorkspaceStatusStore::agentWorkspaceStatus() const {
    const AgentWorkspaceStatus local = state_.local;
    if (local == AgentWorkspaceStatus::needsYou) return local;
    const auto& fleet = *store_.fleet_->nativeFleet_;
    const auto& directory = fleet.directory();
    if (!directory || !fleet::sameSource(store_.fleet().connectedClient(), fleet.source())) return local;
    return foldedPairedSessions(local, fleet::visibleSessions(*directory));
}

void WorkspaceStatusStore::setWorkspaceScheduleCount(std::optional<std::int64_t> count) {
    state_.scheduleCount = count;
}

void WorkspaceStatusStore::refresh() {
    AgentWorkspaceStatus status = AgentWorkspaceStatus::empty;
    SidebarHeadingMembers members;
    for (const auto* s : store_.workspaceSessions()) {
        // A session that continues another is represented by the one it continues.
        if (store_.continuations().index().sources.contains(s->id)) continue;
        // The heading names what the sidebar lists: no ended or archived session.
        if (!store_.isSessionListed(*s)) continue;
        if (auto member = sidebarHeadingMember(*s, store_.continuations().continuingSession(*s),
                                               store_.activityReadings_, status))
            members.insert(std::move(*member));
    }
    state_.members = std::move(members);
    state_.local = status;
}

}  // namespace quorlex::store
