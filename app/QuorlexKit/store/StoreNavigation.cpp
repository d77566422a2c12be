// The sessions the workspace lists, the visits it remembers, and archiving: an archived session
// or group leaves the lists until restored, and the selection moves off an archived session.
#include <chrono>

#include "store/QuorAppStore.hpp"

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

std::string QuorAppStore::sessionGroupKey(const SessionSnapshot& session) {
    return "project/" + session.project;
}

void QuorAppStore::recordSessionVisit(const std::string& id,
                                      const std::optional<std::string>& previous) {
    const bool known = previous && session(*previous);
    auto next = sessionNavigation();
    next.recordVisit(id, known ? previous : std::nullopt);
    storeNavigation(*restoration_, std::move(next));
}

bool QuorAppStore::isSessionListed(const SessionSnapshot& session) const {
    const auto& navigation = sessionNavigation();
    return !hasEnded(session) && !navigation.archivedGroups.contains(sessionGroupKey(session)) &&
           !navigation.archivedSessions.contains(session.id);
}

std::vector<const SessionSnapshot*> QuorAppStore::unarchivedSessions() const {
    std::vector<const SessionSnapshot*> listed;
    for (const auto& s : snapshot_.get().sessions)
        if (isSessionListed(s)) listed.push_back(&s);
    return listed;
}

void QuorAppStore::archiveSession(const std::string& id) {
    auto next = sessionNavigation();
    next.archivedSessions[id] = nowWholeSeconds();
    storeNavigation(*restoration_, std::move(next));
    emit archiveChanged();
    if (selectedSessionId_.get() != id) return;
    const auto listed = unarchivedSessions();
    selectedSessionId_ = listed.empty() ? std::nullopt : std::optional(listed.front()->id);
}

void QuorAppStore::archiveGroup(const std::string& key) {
    auto next = sessionNavigation();
    next.archivedGroups[key] = nowWholeSeconds();
    storeNavigation(*restoration_, std::move(next));
    emit archiveChanged();
    const auto& selected = selectedSessionId_.get();
    const SessionSnapshot* found = selected ? session(*selected) : nullptr;
    if (!found || sessionGroupKey(*found) != key) return;
    const auto listed = unarchivedSessions();
    selectedSessionId_ = listed.empty() ? std::nullopt : std::optional(listed.front()->id);
}

void QuorAppStore::archiveGroup(const std::string& key, const std::set<std::string>& members) {
    archiveGroup(key);
    const auto& selected = selectedSessionId_.get();
    if (!selected || !members.contains(*selected)) return;
    for (const auto* s : unarchivedSessions())
        if (!members.contains(s->id)) {
            selectedSessionId_ = s->id;
            return;
        }
    selectedSessionId_ = std::nullopt;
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
    if (!session(id)) return;
    selectWorkspace(AppSection::agents);
    selectedSessionId_ = id;
}

}  // namespace quorlex::store
