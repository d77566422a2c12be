// The sessions the workspace lists, the visits it remembers, and archiving: an archived session
// or group leaves the lists until restored, and the selection moves off an archived session.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "store/QuorAppStore.hpp"
#include "store/SelectionHandoff.hpp"
#include "store/SessionArchive.hpp"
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

const std::map<std::string, std::int64_t>& SessionArchive::archivedSessions() const {
    return store_.sessionNavigation().archivedSessions;
}

const std::map<std::string, std::int64_t>& SessionArchive::archivedGroups() const {
    return store_.sessionNavigation().archivedGroups;
}

// The ids and keys are copied first: callers pass texts of views that the change rebuilds.
void SessionArchive::archiveSession(const std::string& idIn) {
    const std::string id = idIn;
    auto next = store_.sessionNavigation();
    next.archivedSessions[id] = nowWholeSeconds();
    storeNavigation(*store_.restoration_, std::move(next));
    if (store_.selectedSessionId_.get() == id) {
        const auto listed = store_.unarchivedSessions();
        store_.selectedSessionId_ = listed.empty() ? std::nullopt : std::optional(listed.front()->id);
    }
    emit store_.archiveChanged();
}

void SessionArchive::archiveGroup(const std::string& key) { archiveGroup(key, {}); }

// `members` are the sessions of a sidebar folder of the user's own, whose key no session's
// project gives; the selection leaves them too.
void SessionArchive::archiveGroup(const std::string& keyIn, const std::set<std::string>& membersIn) {
    const std::string key = keyIn;
    const std::set<std::string> members = membersIn;
    auto next = store_.sessionNavigation();
    next.archivedGroups[key] = nowWholeSeconds();
    storeNavigation(*store_.restoration_, std::move(next));
    const auto& selected = store_.selectedSessionId_.get();
    const SessionSnapshot* found = selected ? store_.session(*selected) : nullptr;
    if (found && (store_.sessionGroupKey(*found) == key || members.contains(found->id))) {
        std::optional<std::string> following;
        for (const auto* s : store_.unarchivedSessions())
            if (!members.contains(s->id)) {
                following = s->id;
                break;
            }
        store_.selectedSessionId_ = following;
    }
    emit store_.archiveChanged();
}

void SessionArchive::restoreGroup(const std::string& key) {
    auto next = store_.sessionNavigation();
    if (next.archivedGroups.erase(key) == 0) return;
    storeNavigation(*store_.restoration_, std::move(next));
    emit store_.archiveChanged();
}

void SessionArchive::restoreSession(const SessionSnapshot& session) {
    auto next = store_.sessionNavigation();
    next.archivedSessions.erase(session.id);
    next.archivedGroups.erase(store_.sessionGroupKey(session));
    storeNavigation(*store_.restoration_, std::move(next));
    emit store_.archiveChanged();
    store_.openSession(session.id);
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
