#include "agents/SessionAccountEvidence.hpp"

#include <QDir>
#include <QPointer>

#include "client/WorkerPools.hpp"
#include "store/QuorAppStore.hpp"
#include "store/router/RouterStore.hpp"
#include "store/router/SessionBrowser.hpp"
#include "terminal/TerminalConversationHistory.hpp"

namespace quorlex::agents {

namespace {

std::string homeFolder() { return QDir::homePath().toStdString(); }

}  // namespace

SessionAccountEvidence::SessionAccountEvidence(store::QuorAppStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

std::optional<store::SessionProfileEvidence> SessionAccountEvidence::evidence(const SessionSnapshot& session) {
    const auto& snapshot = store_.snapshot();
    const auto present = store::localHistorySource(session, store_.connectionState(), snapshot.devices,
                                                   store_.client().get(), store_.terminalInputGeneration(),
                                                   homeFolder());
    if (present && present != lookingFor_) {
        lookingFor_ = present;
        lookUp(*present);
    }
    store::EvidenceInputs in{&snapshot.devices, &snapshot.profiles, present, lookup_,
                             store_.router().sessionBrowser().accountFor(session),
                             store::sessionAgentProvider(session)};
    return store::sessionProfileEvidence(session, in);
}

QCoro::Task<void> SessionAccountEvidence::lookUp(store::LocalHistorySource source) {
    QPointer<SessionAccountEvidence> self(this);
    const store::OriginalConversationProfiles::Key key{source.session.deviceID, source.session.id,
                                                       source.session.startedAt};
    auto job = [key] { return terminal::originalConversationProfiles().folder(key); };
    auto folder = co_await client::onWorker(client::WorkPriority::userInitiated, std::move(job));
    // A newer run or connection has its own lookup under way.
    if (!self || lookingFor_ != source) co_return;
    lookup_ = store::HistoryLookup{std::move(source), std::move(folder)};
    emit changed();
}

}  // namespace quorlex::agents
