// Sessions continued on another account: their chains, the anchor a session is presented
// under, and the session a staged continuation already leads to. All only read the store.
#include "store/StoreContinuations.hpp"

#include <algorithm>

#include "store/QuorAppStore.hpp"

namespace quorlex::store {

const SessionSnapshot& StoreContinuations::continuingSession(const SessionSnapshot& session) const {
    const auto& sessions = store_.snapshot_.get().sessions;
    const auto head = index_.targets.find(session.id);
    if (head == index_.targets.end() || head->second >= sessions.size()) return session;
    return sessions[head->second];
}

const SessionSnapshot& StoreContinuations::originSession(const SessionSnapshot& session) const {
    const auto& sessions = store_.snapshot_.get().sessions;
    const auto source = index_.sources.find(session.id);
    if (source == index_.sources.end() || source->second.index >= sessions.size()) return session;
    return sessions[source->second.index];
}

std::string StoreContinuations::selectionID(const std::string& id) const {
    const SessionSnapshot* found = store_.session(id);
    return found ? originSession(*found).id : id;
}

const SessionSnapshot& StoreContinuations::projectAnchor(const SessionSnapshot& session) const {
    const auto& anchor = selectedProjectAnchor_.get();
    if (anchor && anchor->projectContinuation) {
        const ProjectContinuation& link = *anchor->projectContinuation;
        if (link.target_id == session.id && link.target_started_at == session.startedAt &&
            link.device_id == session.deviceId)
            return *anchor;
    }
    return originSession(session);
}

namespace {

// The one run the link names on its device.
bool isRun(const SessionSnapshot* s, std::int64_t startedAt, const std::string& device) {
    return s && s->startedAt == startedAt && s->deviceId == device;
}

bool wellFormedStaging(const ProjectContinuation& c) {
    return c.phase == "staging" && !c.operation_id.empty() && !c.device_id.empty() &&
           c.source_id != c.target_id && c.previous_id != c.target_id && c.target_started_at &&
           0 < c.source_started_at && c.source_started_at <= c.previous_started_at &&
           c.previous_started_at <= *c.target_started_at;
}

// The earlier hand-off that made the previous run, when the staging one does not start at
// the source itself.
bool leadsFromSource(const ProjectContinuation& c, const SessionSnapshot& previous) {
    if (!previous.projectContinuation) return false;
    const ProjectContinuation& w = *previous.projectContinuation;
    return w.phase == "ready" && w.operation_id != c.operation_id && w.source_id == c.source_id &&
           w.source_started_at == c.source_started_at && w.device_id == c.device_id &&
           w.target_id == previous.id && w.target_started_at == c.previous_started_at;
}

}  // namespace

const SessionSnapshot* StoreContinuations::stagedContinuationTarget(
    const ProjectContinuation& c) const {
    if (!wellFormedStaging(c)) return nullptr;
    const SessionSnapshot* source = store_.session(c.source_id);
    if (!isRun(source, c.source_started_at, c.device_id) || source->projectContinuation != c ||
        isCompanionShell(*source))
        return nullptr;
    const SessionSnapshot* previous = store_.session(c.previous_id);
    if (!isRun(previous, c.previous_started_at, c.device_id)) return nullptr;
    const SessionSnapshot* target = store_.session(c.target_id);
    if (!isRun(target, *c.target_started_at, c.device_id) || target->projectContinuation != c ||
        target->kind != SessionKind::codex)
        return nullptr;
    const auto& sessions = store_.snapshot_.get().sessions;
    const auto carriers = std::count_if(sessions.begin(), sessions.end(), [&](const auto& s) {
        return s.projectContinuation && s.projectContinuation->operation_id == c.operation_id;
    });
    if (carriers != 2) return nullptr;
    if (previous->id != source->id && !leadsFromSource(c, *previous)) return nullptr;
    return target;
}

}  // namespace quorlex::store
