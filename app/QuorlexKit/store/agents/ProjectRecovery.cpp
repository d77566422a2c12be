// Usage-limit recovery: which session a handoff to another account applies to, the handoff
// itself through the daemon, and the per-run retry status the quota bar and the workspace show.
#include <QPointer>

#include <algorithm>

#include "client/ConnectionTarget.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreContinuations.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::store {

namespace {

constexpr const char* continuationCapability = "project_continuation";
constexpr const char* companionWorkspacePrefix = "quor-companion/";

bool sameRun(const SessionSnapshot& a, const SessionSnapshot& b) {
    return BrowserSessionIdentity::of(a) == BrowserSessionIdentity::of(b);
}

bool hasCapability(const DeviceSummary& device, const char* capability) {
    const auto& caps = device.capabilities;
    return std::find(caps.begin(), caps.end(), capability) != caps.end();
}

// Claude sessions continue through their own limit menu; companion shells and shells Claude
// drives have no account of their own to move.
bool kindContinues(const SessionSnapshot& s) {
    switch (s.kind) {
        case SessionKind::codex: return true;
        case SessionKind::claude: return false;
        case SessionKind::shell:
            return !s.workspace.starts_with(companionWorkspacePrefix) &&
                   !(s.currentWriter && s.currentWriter->provider == "claude");
    }
    return false;
}

// A reply counts only when it names this very run on its device.
bool confirms(const ProjectContinuation& reply, const SessionSnapshot& target) {
    return reply.device_id == target.deviceId && reply.previous_id == target.id &&
           reply.previous_started_at == target.startedAt;
}

}  // namespace

std::optional<SessionSnapshot> AgentsStore::projectContinuationTarget(
    const SessionSnapshot& session) const {
    if (store_.connectionState().kind != ConnectionBadgeState::Kind::liveSocket) return std::nullopt;
    const DeviceSummary* device = store_.radozuDevice(session);
    if (!device || !hasCapability(*device, continuationCapability)) return std::nullopt;
    const auto& sessions = store_.snapshot().sessions;
    const auto current = std::find_if(sessions.begin(), sessions.end(),
                                      [&](const SessionSnapshot& s) { return sameRun(s, session); });
    if (current == sessions.end()) return std::nullopt;

    const SessionSnapshot* candidate = &*current;
    const auto& record = current->projectContinuation;
    if (record && record->phase == "staging") {
        // A handoff under way: the button belongs to the generation it started from.
        if (record->source_id != current->id || record->source_started_at != current->startedAt ||
            record->device_id != device->id)
            return std::nullopt;
        const auto previous = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) {
            return s.id == record->previous_id && s.startedAt == record->previous_started_at &&
                   s.deviceId == device->id;
        });
        if (previous == sessions.end() || !store_.radozuDevice(*previous)) return std::nullopt;
        candidate = &*previous;
    } else if (store_.continuations().index().holdsBack(current->id)) {
        return std::nullopt;
    }
    if (!candidate->isAtUsageLimit() || candidate->startedAt < 1 || !kindContinues(*candidate))
        return std::nullopt;
    return *candidate;
}

std::optional<std::string> ProjectRetryStatus::current(const SessionSnapshot& session,
                                                       const QuorAppStore& store) {
    const auto target = store.agents().projectContinuationTarget(session);
    if (!target) return std::nullopt;
    const auto& retries = store.agents().projectRetries();
    const auto entry = retries.find(BrowserSessionIdentity::of(*target));
    if (entry == retries.end() || entry->second.isChecking()) return std::nullopt;
    return entry->second.message;
}


void AgentsStore::setProjectRetry(const BrowserSessionIdentity& key,
                                   std::optional<ProjectRetryStatus> to) {
    projectRetries_.modify([&](ProjectRetries& retries) {
        if (to)
            retries.insert_or_assign(key, std::move(*to));
        else
            retries.erase(key);
    });
}

QCoro::Task<void> AgentsStore::continueProject(SessionSnapshot session) {
    QPointer<AgentsStore> self(this);
    QuorAppStore::Job counted;
    const auto target = projectContinuationTarget(session);
    if (!target) co_return;
    const auto key = BrowserSessionIdentity::of(*target);
    // One request per target at a time; a failed attempt may be retried.
    if (const auto entry = projectRetries().find(key);
        entry != projectRetries().end() && entry->second.isChecking())
        co_return;
    const auto captured = store_.client();
    const auto generation = store_.terminalInputGeneration();
    setProjectRetry(key, ProjectRetryStatus::checking());

    std::optional<ProjectRetryStatus> outcome;
    try {
        if (!captured || client::isRemote(captured->currentTarget()))
            throw QuorRPCError::invalidEndpoint("A project handoff needs the local daemon socket.");
        auto calling = captured->call<ProjectContinuation>(
            std::string(quor_protocol::method::session_project_continue),
            client::ProjectContinueParams{target->id, target->startedAt});
        const ProjectContinuation reply = co_await std::move(calling);
        if (!confirms(reply, *target))
            throw QuorRPCError::decodingFailed("The handoff reply names another session run.");
    } catch (const QuorRPCError& e) {
        outcome = ProjectRetryStatus::waiting(e.kind() == QuorRPCError::Kind::daemonError
                                                  ? e.message()
                                                  : handoffUnconfirmedText);
    } catch (...) {
        outcome = ProjectRetryStatus::waiting(handoffUnconfirmedText);
    }
    // A reply for an earlier connection is dropped; the disconnect empties the table.
    if (!self || !store_.stillOnConnection(captured, generation)) co_return;
    co_await store_.refresh(true, false);
    if (!self || !store_.stillOnConnection(captured, generation)) co_return;
    setProjectRetry(key, std::move(outcome));
}

}  // namespace quorlex::store
