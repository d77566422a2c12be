// A session's queue of follow-up prompts and the hand-off between the two sides of a split pair.
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::store {

QCoro::Task<void> AgentsStore::moveQueuedPrompt(std::string sessionId, std::string promptId,
                                                 std::int64_t toIndex) {
    const QueueMoveParams params{sessionId, promptId, toIndex};
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = store_.perform<bool>(
        [params](demo::DemoDaemonEngine& engine) {
            engine.moveQueuedPrompt(params);
            return true;
        },
        [params](const client::QuorRadozuClient& c) {
            return ignoringReply(c.moveQueuedPrompt(params.id, params.promptId, params.index));
        });
    co_await std::move(task);
}

QCoro::Task<void> AgentsStore::removeQueuedPrompt(std::string sessionId, std::string promptId) {
    const QueueRemoveParams params{sessionId, promptId};
    auto task = store_.perform<bool>(
        [params](demo::DemoDaemonEngine& engine) {
            engine.removeQueuedPrompt(params);
            return true;
        },
        [params](const client::QuorRadozuClient& c) {
            return ignoringReply(c.removeQueuedPrompt(params.id, params.promptId));
        });
    co_await std::move(task);
}

QCoro::Task<void> AgentsStore::flushQueue(std::string sessionId) {
    if (store_.continuations().index().holdsBack(sessionId)) co_return;
    auto task = store_.perform<QueueFlushResult>(
        [sessionId](demo::DemoDaemonEngine& engine) { return engine.flushQueue(sessionId); },
        [sessionId](const client::QuorRadozuClient& c) { return c.flushQueue(sessionId); });
    const auto result = co_await std::move(task);
    if (result && !result->delivered)
        store_.banners().postStatus(result->heldReason.value_or("Queue held until prompt is idle"),
                   QuorAppStore::statusDuration);
}

QCoro::Task<void> AgentsStore::clearQueue(std::string sessionId) {
    auto task = store_.perform<bool>(
        [sessionId](demo::DemoDaemonEngine& engine) {
            engine.clearQueue(sessionId);
            return true;
        },
        [sessionId](const client::QuorRadozuClient& c) {
            return ignoringReply(c.clearQueue(sessionId));
        });
    co_await std::move(task);
}

QCoro::Task<void> AgentsStore::handoffSplitPair(std::optional<SessionSnapshot> right,
                                                 std::optional<std::string> note) {
    const auto left = store_.selectedSession();
    if (!left || !right) co_return;
    const SessionPairHandoffParams params{left->id, right->id, note};
    auto task = store_.perform<bool>(
        [params](demo::DemoDaemonEngine& engine) {
            engine.pairHandoff(params);
            return true;
        },
        [params](const client::QuorRadozuClient& c) {
            return ignoringReply(c.pairHandoff(params.leftId, params.rightId, params.note));
        });
    const auto done = co_await std::move(task);
    // The left side is named by its project, the right by its title.
    if (done)
        store_.banners().postStatus("Handed off context from " + left->project + " to " + right->title,
                   QuorAppStore::statusDuration);
}

}  // namespace quorlex::store
