/*
 * Works out which account a session belongs to and remembers, per session id, the one slow input:
 * a conversation folder lookup run on a worker. evidence() answers at once with whatever is known
 * and starts a lookup when the history source differs from the one last asked for. When lookUp()
 * finishes it stores the result and emits changed(), upon which a view can ask again.
 */
#include "agents/SessionAccountEvidence.hpp"

#include <QDir>
#include <QPointer>

#include "client/WorkerPools.hpp"
#include "store/QuorAppStore.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/router/SessionBrowser.hpp"
#include "terminal/TerminalConversationHistory.hpp"

namespace quorlex::agents {

SessionAccountEvidence::SessionAccountEvidence(store::QuorAppStore& store, QObject* parent)
    : QObject(parent), store_(store), home_(QDir::homePath().toStdString()) {}

std::optional<store::SessionProfileEvidence> SessionAccountEvidence::evidence(
    const SessionSnapshot& session, const store::ProfileIdentities* identities) {
    const auto& snapshot = store_.snapshot();
    const auto present = store::localHistorySource(session, store_.connectionState(), snapshot.devices,
                                                   store_.client().get(), store_.terminalInputGeneration(),
                                                   home_);
    auto entry = lookups_.find(session.id);
    // The source is compared, not just the id, so a restarted session or a new connection is
    // looked up again while repeated calls start nothing. The earlier finding stays until the new
    // one replaces it.
    if (present && (entry == lookups_.end() || entry->second.lookingFor != present)) {
        entry = lookups_.try_emplace(session.id).first;
        // Set before lookUp() starts, because the coroutine compares its source with this value
        // when it resumes.
        entry->second.lookingFor = present;
        lookUp(session.id, *present);
    }
    store::EvidenceInputs in;
    in.devices = &snapshot.devices;
    in.profiles = &snapshot.profiles;
    in.present = present;
    in.identities = identities;
    if (entry != lookups_.end()) in.lookup = entry->second.found;
    // Only a plain shell without a writer has its account inferred.
    if (session.kind == SessionKind::shell && !session.currentWriter) {
        in.browserChoice = store_.agents().sessionBrowser().accountFor(session);
        in.agentProvider = store::sessionAgentProvider(session, &store_.activity(session));
    }
    return store::sessionProfileEvidence(session, in);
}

void SessionAccountEvidence::keepOnly(const std::function<bool(const std::string&)>& shown) {
    // A lookup still running for an erased session finds no entry on its return and stops there.
    std::erase_if(lookups_, [&](const auto& entry) { return !shown(entry.first); });
}

// Both arguments are taken by value: the coroutine outlives the call, and references would dangle
// after the wait.
QCoro::Task<void> SessionAccountEvidence::lookUp(std::string session, store::LocalHistorySource source) {
    QPointer<SessionAccountEvidence> self(this);
    const store::OriginalConversationProfiles::Key key{source.session.deviceID, source.session.id,
                                                       source.session.startedAt};
    // Captures only the key, so the worker never touches this object.
    auto job = [key] { return terminal::originalConversationProfiles().folder(key); };
    auto folder = co_await client::onWorker(client::WorkPriority::userInitiated, std::move(job));
    // A newer run or connection has its own lookup under way, or the session is no longer shown.
    if (!self) co_return;
    const auto entry = self->lookups_.find(session);
    if (entry == self->lookups_.end() || entry->second.lookingFor != source) co_return;
    entry->second.found = store::HistoryLookup{std::move(source), std::move(folder)};
    emit self->changed();
}

}  // namespace quorlex::agents
