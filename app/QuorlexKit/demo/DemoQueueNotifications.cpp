// The demo engine's prompt queue and notification operations. None of them refuses: an
// unknown session gives an empty queue, a zero count or an undelivered flush.
#include "demo/DemoDaemonEngine.hpp"
#include "demo/DemoEngineSupport.hpp"

#include <algorithm>

namespace quorlex::demo {

using namespace detail;

QueueListResult DemoDaemonEngine::removeQueuedPrompt(const QueueRemoveParams& params) {
    std::lock_guard lock(mutex_);
    const auto index = indexById(state_.sessions, params.id);
    if (!index) return {};
    auto& queue = state_.sessions[*index].queuedPrompts;
    // An unknown prompt id removes nothing, and the caller gets the unchanged queue.
    std::erase_if(queue, [&](const QueuedPrompt& p) { return p.id == params.promptId; });
    return {queue};
}

QueueListResult DemoDaemonEngine::moveQueuedPrompt(const QueueMoveParams& params) {
    std::lock_guard lock(mutex_);
    const auto index = indexById(state_.sessions, params.id);
    if (!index) return {};
    auto& queue = state_.sessions[*index].queuedPrompts;
    const auto from = indexById(queue, params.promptId);
    if (!from) return {queue};
    // A copy, because the erase below destroys the element in the queue.
    const QueuedPrompt moved = queue[*from];
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(*from));
    // The target index counts positions after the prompt has been taken out. In A, B, C, moving A
    // to 2 leaves B, C and then gives B, C, A. Out-of-range values are clamped: 9 also puts it
    // last, and -1 puts it first.
    const auto to = std::clamp<std::int64_t>(params.index, 0, static_cast<std::int64_t>(queue.size()));
    queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(to), moved);
    return {queue};
}

QueueClearResult DemoDaemonEngine::clearQueue(std::string_view id) {
    std::lock_guard lock(mutex_);
    const auto index = indexById(state_.sessions, id);
    if (!index) return {0};
    auto& queue = state_.sessions[*index].queuedPrompts;
    // Counted before the clear, which would otherwise make the result zero.
    const auto cleared = static_cast<std::int64_t>(queue.size());
    queue.clear();
    return {cleared};
}

// Delivers only the head of the queue, so each call sends at most one prompt.
QueueFlushResult DemoDaemonEngine::flushQueue(std::string_view id) {
    std::lock_guard lock(mutex_);
    const auto index = indexById(state_.sessions, id);
    if (!index) return {false, "Session not found"};
    SessionSnapshot& s = state_.sessions[*index];
    // Only the guard holds the queue; a busy agent is sent its next prompt all the same.
    if (s.isInputGuardedByLimit()) return {false, "Held behind usage-limit screen guard"};
    if (s.queuedPrompts.empty()) return {false, "Queue is empty"};
    // Copied before the erase, since its text is still needed for the turn and the screen line.
    const QueuedPrompt head = s.queuedPrompts.front();
    s.queuedPrompts.erase(s.queuedPrompts.begin());
    const std::int64_t n = lastTurnNumber(s);
    // Numbering continues from the last turn: after seq 7 this adds "t_fl_8" with seq 8, and a
    // session without turns starts at 1.
    s.turns.push_back(turn("t_fl_" + std::to_string(n + 1), n + 1, now(), "user", head.text));
    s.state = AgentState::thinking;
    s.screenLines.push_back(std::string(emptyPrompt) + head.text);
    return {true, std::nullopt};
}

NotificationAckResult DemoDaemonEngine::ackNotification(const NotificationAckParams& params) {
    std::lock_guard lock(mutex_);
    // The selectors are alternatives, so matching one is enough, and a request with none of them
    // selects nothing. A notification without a session can't match by session.
    auto selected = [&](const DaemonNotification& n) {
        return params.all == true || (params.id && *params.id == n.id) ||
               (params.sessionId && n.sessionId && *params.sessionId == *n.sessionId);
    };
    std::int64_t acked = 0;
    for (DaemonNotification& n : state_.notifications) {
        // Those already read are skipped and not counted, so repeating the same request returns 0.
        if (n.read || !selected(n)) continue;
        n.read = true;
        ++acked;
    }
    return {acked};
}

NotificationClearResult DemoDaemonEngine::clearNotifications(bool all) {
    std::lock_guard lock(mutex_);
    auto& list = state_.notifications;
    const auto before = static_cast<std::int64_t>(list.size());
    if (all)
        list.clear();
    else
        std::erase_if(list, [](const DaemonNotification& n) { return n.read; });
    // The size difference serves both branches: of five notifications with two read, clearing the
    // read ones returns 2 and clearing all returns 5.
    return {before - static_cast<std::int64_t>(list.size())};
}

}  // namespace quorlex::demo
