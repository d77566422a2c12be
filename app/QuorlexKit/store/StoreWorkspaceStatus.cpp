// The rules of the agent workspace status (the status slice keeps the results), and the
// sidebar's pending requests, recomputed with the derived state and after an archive.
#include "model/FleetReadouts.hpp"
#include "store/QuorAppStore.hpp"
#include "store/SlowdownCounters.hpp"
#include "store/StoreContinuations.hpp"
#include "store/StoreNotifications.hpp"
#include "store/WorkspaceStatus.hpp"

namespace quorlex::store {

using Phase = SessionActivity::Phase;

AgentWorkspaceStatus raised(AgentWorkspaceStatus status, AgentWorkspaceStatus level) {
    return static_cast<int>(level) > static_cast<int>(status) ? level : status;
}

AgentWorkspaceStatus foldedActivity(AgentWorkspaceStatus status, const SessionActivity& activity) {
    const Phase phase = activity.phase;
    if (phase == Phase::shell || phase == Phase::done || phase == Phase::failed) return status;
    if (activity.pendingQuestionCount || SessionActivity::needsOperator(phase))
        return raised(status, AgentWorkspaceStatus::needsYou);
    if (SessionActivity::isBusy(phase)) return raised(status, AgentWorkspaceStatus::working);
    if (phase == Phase::ready) return raised(status, AgentWorkspaceStatus::ready);
    return raised(status, AgentWorkspaceStatus::unconfirmed);
}

namespace {

// A dialog on screen asks for the user; a limit or reset wait never does, whatever it reports.
bool asksForUser(const NativeFleetSession& s) {
    switch (s.screenState) {
        case ScreenState::folder_trust_dialog:
        case ScreenState::permission_prompt: return true;
        case ScreenState::limit_dialog:
        case ScreenState::client_reset_wait: return false;
        default: return visibleQuestionCount(s) || s.state == AgentState::needs_input;
    }
}

}  // namespace

AgentWorkspaceStatus foldedPairedSessions(AgentWorkspaceStatus status,
                                          const std::vector<NativeFleetSession>& sessions) {
    for (const auto& s : sessions) {
        if (s.state == AgentState::done || s.state == AgentState::failed) continue;
        const Phase phase = pairedPhase(s);
        if (asksForUser(s) || SessionActivity::needsOperator(phase))
            status = raised(status, AgentWorkspaceStatus::needsYou);
        else if (SessionActivity::isBusy(phase))
            status = raised(status, AgentWorkspaceStatus::working);
        else if (phase == Phase::ready)
            status = raised(status, AgentWorkspaceStatus::ready);
        else
            status = raised(status, AgentWorkspaceStatus::unconfirmed);
    }
    return status;
}

std::optional<SidebarHeadingMember> sidebarHeadingMember(const SessionSnapshot& session,
                                                         const SessionSnapshot& standing,
                                                         SessionActivityReadings& readings,
                                                         AgentWorkspaceStatus& status) {
    if (status != AgentWorkspaceStatus::needsYou) {
        // Read only while it can still change the status.
        const SessionActivity& activity = readings.of(standing);
        const bool plainShell = standing.kind == SessionKind::shell && !terminalAccount(standing) &&
                                !activity.model;
        if (!plainShell) status = foldedActivity(status, activity);
    }
    return SidebarHeadingMember{session.id, session.project, !session.isOpen()};
}

void QuorAppStore::refreshSidebarState() {
    // The status slice folds the listed sessions first.
    emit events_.sidebarRefreshing();
    std::vector<const SessionSnapshot*> shown;
    for (const auto* s : workspaceSessions()) {
        // A session that continues another is represented by the one it continues.
        if (continuations_->index_.sources.contains(s->id)) continue;
        shown.push_back(s);
    }
    const SessionRequestSources sources{
        connectionState_.get().kind, &attention_.get().requests, &snapshot_.get().devices,
        [this](const SessionSnapshot& s) -> const SessionSnapshot& {
            return continuations_->continuingSession(s);
        },
        [this](const std::string& id) { return continuations_->index_.holdsBack(id); }};
    auto requests = makeSessionRequests(shown, sources);
    if (requests != sessionRequests_) {
        sessionRequests_ = std::move(requests);
        countSidebarRequestChange();
    }
}

void QuorAppStore::bindWorkspaceStatus() {
    // Archiving changes the listed sessions. What the sidebar lists the desktop shows: an archive takes its requests off at once.
    connect(this, &QuorAppStore::archiveChanged, this, [this] {
        refreshSidebarState();
        notifications_->sync();
    });
}

}  // namespace quorlex::store
