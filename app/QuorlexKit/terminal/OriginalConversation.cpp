/*
 * Ties a found transcript to one exact session identity. originalScopeFor builds that identity or
 * refuses, and prepare makes it current; this must come before accept, which takes nothing without
 * a scope. accept fills both slots, invalidate empties only the readable one, and originalFor then
 * returns nothing until the same file is accepted again.
 */
#include "terminal/OriginalConversation.hpp"

#include "store/QuorAppStore.hpp"

namespace quorlex::terminal {

std::optional<OriginalConversationScope> originalScopeFor(const SessionSnapshot& session,
                                                          const store::QuorAppStore& store,
                                                          const std::string& defaultSocketPath) {
    if (store.connectionState().kind != store::ConnectionBadgeState::Kind::liveSocket ||
        store.socketPath() != defaultSocketPath)
        return std::nullopt;
    const DeviceSummary* device = store.radozuDevice(session);
    if (!device || !device->isLocal || !device->online || device->id != session.deviceId) return std::nullopt;
    if (session.deviceId != "local" || session.kind != SessionKind::shell) return std::nullopt;
    if (session.startedAt <= 0 || !session.isOpen()) return std::nullopt;
    // The client's address serves only for comparison: with another client, start time or holder
    // pid, the same session id gives a different scope.
    return OriginalConversationScope{store.client().get(), store.socketPath(), session.deviceId, session.id,
                                     session.startedAt, session.holderPid};
}

void OriginalConversationResolution::prepare(const std::optional<OriginalConversationScope>& next) {
    if (scope == next) return;
    scope = next;
    original.reset();
    readable.reset();
}

bool OriginalConversationResolution::accept(const TerminalConversationHistory& history,
                                            const std::optional<OriginalConversationScope>& at) {
    if (!scope || scope != at || history.holder != scope->holder) return false;
    // Checked against `original`, which outlives invalidate: after thread A was taken and
    // withdrawn, thread B is still refused and A can return.
    if (original && (original->holder != history.holder || original->thread != history.thread ||
                     original->url != history.url ||
                     original->originalProfileFolder != history.originalProfileFolder))
        return false;
    original = history;
    readable = history;
    return true;
}

void OriginalConversationResolution::invalidate(const TerminalConversationHistory& history,
                                                const std::optional<OriginalConversationScope>& at) {
    // Compares the whole history, so a late complaint about an older one does not withdraw its
    // successor.
    if (!scope || scope != at || readable != history) return;
    readable.reset();
    ++revision;
}

std::optional<TerminalConversationHistory> OriginalConversationResolution::originalFor(
    const std::optional<OriginalConversationScope>& at) const {
    if (!at || scope != at) return std::nullopt;
    return readable;
}

}  // namespace quorlex::terminal
