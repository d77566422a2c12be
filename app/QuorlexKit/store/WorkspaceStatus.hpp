// How urgent the agents of a workspace are together, and the members of the sidebar heading:
// each listed session folds its activity into one status, the paired agents of other routers
// may raise it further. Pure rules over records; the store keeps the results.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/FleetRecords.hpp"
#include "model/SessionActivity.hpp"
#include "store/Observable.hpp"
#include "store/SessionActivityReadings.hpp"

namespace quorlex::store {

struct SidebarHeadingMember {
    std::string id;
    std::string project;
    bool ended = false;
    auto operator<=>(const SidebarHeadingMember&) const = default;
};
using SidebarHeadingMembers = std::set<SidebarHeadingMember>;

// What the store keeps of it; each part tells the store's observers when it changes.
struct WorkspaceStatusState {
    Observable<AgentWorkspaceStatus> local{AgentWorkspaceStatus::empty};
    Observable<SidebarHeadingMembers> members;
    // The scheduled prompts of this computer; none while no count is held.
    Observable<std::optional<std::int64_t>> scheduleCount;
};

// `status`, or `level` when that is more urgent.
AgentWorkspaceStatus raised(AgentWorkspaceStatus status, AgentWorkspaceStatus level);
// Folds one local session's activity into `status`.
AgentWorkspaceStatus foldedActivity(AgentWorkspaceStatus status, const SessionActivity& activity);
// The heading member of `session`, folding the activity of `standing` (the session that stands
// for it in navigation) into `status`; a plain shell without an agent folds nothing.
std::optional<SidebarHeadingMember> sidebarHeadingMember(const SessionSnapshot& session,
                                                         const SessionSnapshot& standing,
                                                         SessionActivityReadings& readings,
                                                         AgentWorkspaceStatus& status);
// Folds the visible sessions of the paired routers into `status`.
AgentWorkspaceStatus foldedPairedSessions(AgentWorkspaceStatus status,
                                          const std::vector<NativeFleetSession>& sessions);

}  // namespace quorlex::store
