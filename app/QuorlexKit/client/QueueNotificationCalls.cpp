// A session's prompt queue and the daemon's notifications, one call each.
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

namespace m = quor_protocol::method;

namespace {
// Wraps the daemon's queue and notification methods as typed calls: the arguments are packed into
// a parameter record and handed to `call`, which does the sending, decoding and error reporting.
// Where the reply is a record around a list, `detail::picked` awaits it and moves the list out;
// other replies are returned whole. No result is kept here, and a failure of `call` reaches the
// caller unchanged.
std::vector<QueuedPrompt> prompts(QueueListResult reply) {
    return std::move(reply.queuedPrompts);
}
}  // namespace

// Not a coroutine itself: it starts the call and hands its task to `picked`, whose frame holds it
// until the reply is there.
QCoro::Task<std::vector<QueuedPrompt>> QuorRadozuClient::listQueue(std::string id,
                                                                   CancellationToken cancel) const {
    return detail::picked(call<QueueListResult>(std::string(m::queue_list),
                                                SessionIdParams{std::move(id)}, std::move(cancel)),
                          prompts);
}

// The reply is read as a queue list, just as for `listQueue`, so `prompts` unpacks it too.
QCoro::Task<std::vector<QueuedPrompt>> QuorRadozuClient::removeQueuedPrompt(
    std::string id, std::string promptId, CancellationToken cancel) const {
    return detail::picked(
        call<QueueListResult>(std::string(m::queue_remove),
                              QueueRemoveParams{std::move(id), std::move(promptId)},
                              std::move(cancel)),
        prompts);
}

// `index` is sent as given; a negative one or one past the end is left for the daemon to judge.
QCoro::Task<std::vector<QueuedPrompt>> QuorRadozuClient::moveQueuedPrompt(
    std::string id, std::string promptId, std::int64_t index, CancellationToken cancel) const {
    return detail::picked(
        call<QueueListResult>(std::string(m::queue_move),
                              QueueMoveParams{std::move(id), std::move(promptId), index},
                              std::move(cancel)),
        prompts);
}

QCoro::Task<QueueClearResult> QuorRadozuClient::clearQueue(std::string id,
                                                           CancellationToken cancel) const {
    return call<QueueClearResult>(std::string(m::queue_clear), SessionIdParams{std::move(id)},
                                  std::move(cancel));
}

// Sends the session id alone, so what gets flushed is up to the daemon.
QCoro::Task<QueueFlushResult> QuorRadozuClient::flushQueue(std::string id,
                                                           CancellationToken cancel) const {
    return call<QueueFlushResult>(std::string(m::queue_flush), SessionIdParams{std::move(id)},
                                  std::move(cancel));
}

// An absent `unreadOnly` stays distinct from false in the record. The picker takes the reply by
// value, so the list is moved out of it and not copied.
QCoro::Task<std::vector<DaemonNotification>> QuorRadozuClient::listNotifications(
    std::optional<bool> unreadOnly, CancellationToken cancel) const {
    return detail::picked(
        call<NotificationListResult>(std::string(m::notification_list),
                                     NotificationListParams{unreadOnly}, std::move(cancel)),
        [](NotificationListResult r) { return std::move(r.notifications); });
}

QCoro::Task<DaemonNotification> QuorRadozuClient::postNotification(NotificationPostParams params,
                                                                   CancellationToken cancel) const {
    return call<DaemonNotification>(std::string(m::notification_post), std::move(params),
                                    std::move(cancel));
}

// The three selectors are passed on in whatever combination the caller gives, including none; they
// are not checked against each other here.
QCoro::Task<NotificationAckResult> QuorRadozuClient::ackNotification(
    std::optional<std::string> id, std::optional<std::string> sessionId, std::optional<bool> all,
    CancellationToken cancel) const {
    return call<NotificationAckResult>(
        std::string(m::notification_ack),
        NotificationAckParams{std::move(id), std::move(sessionId), all}, std::move(cancel));
}

QCoro::Task<NotificationClearResult> QuorRadozuClient::clearNotifications(
    std::optional<bool> all, CancellationToken cancel) const {
    return call<NotificationClearResult>(std::string(m::notification_clear),
                                         NotificationClearParams{all}, std::move(cancel));
}

}  // namespace quorlex::client
