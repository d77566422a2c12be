// The session's smaller actions: the grid it is drawn in, its queue of follow-up prompts, the
// daemon's notifications and the hand-off between the two sides of a split pair.
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"

namespace quorlex::store {

namespace {
// The queue replies are not read: the workspace changes through the refresh that follows.
template <class R>
QCoro::Task<bool> ignoringReply(QCoro::Task<R> call) {
    co_await std::move(call);
    co_return true;
}
}  // namespace

QCoro::Task<void> QuorAppStore::resizeTerminal(std::string id, std::int64_t cols,
                                               std::int64_t rows) {
    if (cols < 11 || rows < 5) co_return;
    if (!connectionState_.get().isLive() || connection_.isPreview()) co_return;
    Job counted;
    const auto captured = client_;
    try {
        auto sending = captured->sessionResize(std::move(id), cols, rows);
        co_await std::move(sending);
    } catch (...) {
        // The daemon keeps whatever grid it had; nothing to tell the user.
    }
}

QCoro::Task<void> QuorAppStore::moveQueuedPrompt(std::string sessionId, std::string promptId,
                                                 std::int64_t toIndex) {
    const QueueMoveParams params{sessionId, promptId, toIndex};
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = perform<bool>(
        [params](demo::DemoDaemonEngine& engine) {
            engine.moveQueuedPrompt(params);
            return true;
        },
        [params](const client::QuorRadozuClient& c) {
            return ignoringReply(c.moveQueuedPrompt(params.id, params.promptId, params.index));
        });
    co_await std::move(task);
}

QCoro::Task<void> QuorAppStore::removeQueuedPrompt(std::string sessionId, std::string promptId) {
    const QueueRemoveParams params{sessionId, promptId};
    auto task = perform<bool>(
        [params](demo::DemoDaemonEngine& engine) {
            engine.removeQueuedPrompt(params);
            return true;
        },
        [params](const client::QuorRadozuClient& c) {
            return ignoringReply(c.removeQueuedPrompt(params.id, params.promptId));
        });
    co_await std::move(task);
}

QCoro::Task<void> QuorAppStore::flushQueue(std::string sessionId) {
    if (projectContinuations_.holdsBack(sessionId)) co_return;
    auto task = perform<QueueFlushResult>(
        [sessionId](demo::DemoDaemonEngine& engine) { return engine.flushQueue(sessionId); },
        [sessionId](const client::QuorRadozuClient& c) { return c.flushQueue(sessionId); });
    const auto result = co_await std::move(task);
    if (result && !result->delivered)
        postStatus(result->heldReason.value_or("Queue held until prompt is idle"),
                   statusDuration);
}

QCoro::Task<void> QuorAppStore::clearQueue(std::string sessionId) {
    auto task = perform<bool>(
        [sessionId](demo::DemoDaemonEngine& engine) {
            engine.clearQueue(sessionId);
            return true;
        },
        [sessionId](const client::QuorRadozuClient& c) {
            return ignoringReply(c.clearQueue(sessionId));
        });
    co_await std::move(task);
}

QCoro::Task<void> QuorAppStore::clearNotifications(bool all) {
    auto task = perform<bool>(
        [all](demo::DemoDaemonEngine& engine) {
            engine.clearNotifications(all);
            return true;
        },
        [all](const client::QuorRadozuClient& c) {
            return ignoringReply(c.clearNotifications(all));
        });
    co_await std::move(task);
}

QCoro::Task<void> QuorAppStore::handoffSplitPair(std::optional<SessionSnapshot> right,
                                                 std::optional<std::string> note) {
    const auto left = selectedSession_.get();
    if (!left || !right) co_return;
    const SessionPairHandoffParams params{left->id, right->id, note};
    auto task = perform<bool>(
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
        postStatus("Handed off context from " + left->project + " to " + right->title,
                   statusDuration);
}

}  // namespace quorlex::store
