// The sessions the workspace lists, the visits it remembers, and archiving: an archived session
// or group leaves the lists until restored, and the selection moves off an archived session.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "store/QuorAppStore.hpp"
#include "store/SelectionHandoff.hpp"
#include "store/StoreContinuations.hpp"
#include "store/StoreFleet.hpp"

namespace quorlex::store {

namespace {

bool hasEnded(const SessionSnapshot& s) {
    return s.endedAt || s.exitCode || s.state == AgentState::done || s.state == AgentState::failed;
}

std::int64_t nowWholeSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const SessionNavigationState& QuorAppStore::sessionNavigation() const {
    static const SessionNavigationState empty;
    const auto& navigation = restoration_->presentation().navigation;
    return navigation ? *navigation : empty;
}

// Stores the state only when it changed, so a repeated visit saves nothing.
static void storeNavigation(SessionWorkspaceRestoration& restoration,
                            SessionNavigationState next) {
    auto presentation = restoration.presentation();
    presentation.navigation = std::move(next);
    restoration.setPresentation(std::move(presentation));
}

std::string QuorAppStore::sessionGroupKey(const SessionSnapshot& session) const {
    const auto& destinations = sidebarPreferences_->layout().destinations;
    const auto found = destinations.find(session.id);
    return found != destinations.end() ? found->second : "project/" + session.project;
}

void QuorAppStore::recordSessionVisit(const std::string& id,
                                      const std::optional<std::string>& previous) {
    const auto listed = workspaceSessions();
    const bool known = previous && std::any_of(listed.begin(), listed.end(),
                                               [&](const auto* s) { return s->id == *previous; });
    auto next = sessionNavigation();
    next.recordVisit(id, known ? previous : std::nullopt);
    storeNavigation(*restoration_, std::move(next));
}

// A session whose work goes on in a live continuation stays listed after its own end.
bool QuorAppStore::isSessionListed(const SessionSnapshot& session) const {
    const auto& navigation = sessionNavigation();
    return !hasEnded(continuations_->continuingSession(session)) &&
           !navigation.archivedGroups.contains(sessionGroupKey(session)) &&
           !navigation.archivedSessions.contains(session.id);
}

bool QuorAppStore::isSessionSelectable(const SessionSnapshot& session) const {
    const auto& navigation = sessionNavigation();
    return !session.deviceId.empty() && session.startedAt > 0 &&
           !navigation.archivedGroups.contains(sessionGroupKey(session)) &&
           !navigation.archivedSessions.contains(session.id);
}

// A session that continues another is listed under the one it continues.
std::vector<const SessionSnapshot*> QuorAppStore::unarchivedSessions() const {
    std::vector<const SessionSnapshot*> listed;
    for (const auto* s : workspaceSessions())
        if (!continuations_->index_.sources.contains(s->id) && isSessionListed(*s))
            listed.push_back(s);
    return listed;
}

// The ids and keys are copied first: callers pass texts of views that the change rebuilds.
void QuorAppStore::archiveSession(const std::string& idIn) {
    const std::string id = idIn;
    auto next = sessionNavigation();
    next.archivedSessions[id] = nowWholeSeconds();
    storeNavigation(*restoration_, std::move(next));
    if (selectedSessionId_.get() == id) {
        const auto listed = unarchivedSessions();
        selectedSessionId_ = listed.empty() ? std::nullopt : std::optional(listed.front()->id);
    }
    emit archiveChanged();
}

void QuorAppStore::archiveGroup(const std::string& key) { archiveGroup(key, {}); }

// `members` are the sessions of a sidebar folder of the user's own, whose key no session's
// project gives; the selection leaves them too.
void QuorAppStore::archiveGroup(const std::string& keyIn, const std::set<std::string>& membersIn) {
    const std::string key = keyIn;
    const std::set<std::string> members = membersIn;
    auto next = sessionNavigation();
    next.archivedGroups[key] = nowWholeSeconds();
    storeNavigation(*restoration_, std::move(next));
    const auto& selected = selectedSessionId_.get();
    const SessionSnapshot* found = selected ? session(*selected) : nullptr;
    if (found && (sessionGroupKey(*found) == key || members.contains(found->id))) {
        std::optional<std::string> following;
        for (const auto* s : unarchivedSessions())
            if (!members.contains(s->id)) {
                following = s->id;
                break;
            }
        selectedSessionId_ = following;
    }
    emit archiveChanged();
}

void QuorAppStore::restoreGroup(const std::string& key) {
    auto next = sessionNavigation();
    if (next.archivedGroups.erase(key) == 0) return;
    storeNavigation(*restoration_, std::move(next));
    emit archiveChanged();
}

void QuorAppStore::restoreSession(const SessionSnapshot& session) {
    auto next = sessionNavigation();
    next.archivedSessions.erase(session.id);
    next.archivedGroups.erase(sessionGroupKey(session));
    storeNavigation(*restoration_, std::move(next));
    emit archiveChanged();
    openSession(session.id);
}

void QuorAppStore::openSession(const std::string& id) {
    const SessionSnapshot* found = session(id);
    if (!found) return;
    const std::string origin = continuations_->originSession(*found).id;
    fleet_->nativeFleet_->deselect();
    handoff_->dropWatch();
    emit events_.sessionOpening();
    selectWorkspace(AppSection::agents);
    selectedSessionId_ = origin;
    handoff_->syncSelectedSessionPresentation();
}

bool QuorAppStore::focusRequest(const std::string& notificationId) {
    // Only a request the sidebar lists can be shown there.
    const auto requests = sidebarSessionRequests();
    const bool found = std::any_of(requests.begin(), requests.end(),
                                   [&](const auto& n) { return n.id == notificationId; });
    if (!found) return false;
    fleet_->nativeFleet_->deselect();
    focusedAgentRequestID_ = notificationId;
    ++requestNavigationRevision_;
    selectWorkspace(AppSection::agents);
    return true;
}

void QuorAppStore::openNotification(const DaemonNotification& notification) {
    focusRequest(notification.id);
}

}  // namespace quorlex::store
