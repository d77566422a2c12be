// Notifications: list, post, acknowledge and clear.
#include "daemon/limits.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/supervisor.hpp"
#include "model/QueueMethods.hpp"

namespace quord {

namespace {

using quorlex::DaemonNotification;

asio::awaitable<OrderedJson> notificationList(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::NotificationListParams>(params);
    quorlex::NotificationListResult r;
    for (const auto& n : d.notifications.all())
        if (!p.unreadOnly.value_or(false) || !n.read) r.notifications.push_back(n);
    co_return r.toJson();
}

asio::awaitable<OrderedJson> notificationPost(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::NotificationPostParams>(params);
    checkLength("id", p.id, kMaxNameBytes);
    checkLength("session_id", p.sessionId, kMaxNameBytes);
    checkLength("title", p.title, kMaxTitleBytes);
    checkLength("body", p.body, kMaxBodyBytes);
    DaemonNotification n;
    n.id = p.id.value_or("");
    if (n.id.empty()) n.id = "note:" + newUuid();
    n.sessionId = p.sessionId;
    n.level = p.level.value_or(quorlex::NotificationLevel::info);
    n.title = p.title;
    n.body = p.body;
    co_return d.notifications.post(std::move(n)).toJson();
}

// The selectors are alternatives; without any, nothing is acknowledged.
asio::awaitable<OrderedJson> notificationAck(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::NotificationAckParams>(params);
    const bool all = p.all.value_or(false);
    quorlex::NotificationAckResult r{d.notifications.markRead([&](const DaemonNotification& n) {
        return all || (p.id && n.id == *p.id) || (p.sessionId && n.sessionId == *p.sessionId);
    })};
    co_return r.toJson();
}

// `all` removes every notification; otherwise only the read ones go.
asio::awaitable<OrderedJson> notificationClear(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::NotificationClearParams>(params);
    const bool all = p.all.value_or(false);
    quorlex::NotificationClearResult r{
        d.notifications.remove([&](const DaemonNotification& n) { return all || n.read; })};
    co_return r.toJson();
}

const MethodEntry kMethods[] = {
    {method::notification_list, notificationList},
    {method::notification_post, notificationPost},
    {method::notification_ack, notificationAck},
    {method::notification_clear, notificationClear},
};

}  // namespace

std::span<const MethodEntry> notificationMethods() {
    return kMethods;
}

}  // namespace quord
