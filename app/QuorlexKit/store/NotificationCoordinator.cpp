/*
 * Turns unread daemon items into banners for a sink and lets a user's response through only while
 * it still applies. update replaces the set of active identifiers with each snapshot, and suspend
 * clears it until the next one. Responses reach gate through the sink's callback, which shares the
 * state with the coordinator through a weak pointer.
 */
#include "store/NotificationCoordinator.hpp"

#include <QCryptographicHash>

namespace quorlex::store {

namespace {

// The digest identifies one occurrence: the same item with a new title, body or creation time gets
// a different one. The zero byte between parts keeps ab followed by c apart from a followed by bc.
std::string occurrenceOf(const DaemonNotification& item, const std::string& workspace) {
    const std::string parts[] = {workspace,
                                 item.id,
                                 item.sessionId.value_or(""),
                                 std::to_string(item.createdAt),
                                 item.title,
                                 item.body.value_or("")};
    QByteArray joined;
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        if (i > 0) joined.append('\0');
        joined.append(parts[i].data(), static_cast<qsizetype>(parts[i].size()));
    }
    return QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace

NotificationCoordinator::NotificationCoordinator(std::shared_ptr<UserNotificationSink> sink)
    : sink_(sink ? std::move(sink) : std::make_shared<InMemoryNotificationSink>()) {}

std::string NotificationCoordinator::category(const DaemonNotification& item) {
    const auto& id = item.id;
    // The id's prefix decides: mention:7 is a reply prompt, perm:7 a permission, and an id with no
    // listed prefix is general.
    if (id.starts_with("mention:")) return categoryReplyPrompt;
    if (id.starts_with("perm:") || id.starts_with("ask:") || id.starts_with("limit:") ||
        id.starts_with("session-attention/"))
        return categoryPermission;
    return categoryGeneral;
}

DeliveredBannerPayload NotificationCoordinator::banner(const DaemonNotification& item,
                                                       const std::string& workspace) {
    return {item.id,        category(item), item.title, item.body.value_or(""),
            item.sessionId, item.sound,     workspace,  occurrenceOf(item, workspace)};
}

void NotificationCoordinator::start(Handler onResponse) {
    state_->handler = std::move(onResponse);
    std::weak_ptr<State> weak = state_;
    sink_->configureCategories(
        [weak](const NotificationUserResponse& response, const std::optional<std::string>& id) {
            gate(weak, response, id);
        });
}

void NotificationCoordinator::update(const std::vector<DaemonNotification>& requests,
                                     const std::string& workspace,
                                     const std::vector<DaemonNotification>& activity,
                                     std::optional<int> badgeCount) {
    std::vector<DeliveredBannerPayload> banners;
    std::set<std::string> active;
    for (const auto* list : {&requests, &activity}) {
        for (const auto& item : *list) {
            if (item.read) continue;
            banners.push_back(banner(item, workspace));
            active.insert(banners.back().requestIdentifier());
        }
    }
    // The new set is in place before the sink is called, so a response arriving during synchronize
    // is judged by this snapshot.
    state_->active = std::move(active);
    state_->awaitingSnapshot = false;
    sink_->synchronize(banners, badgeCount.value_or(static_cast<int>(requests.size())));

    // The list is emptied before handlers run, so a handler that calls back into update neither
    // replays these responses nor disturbs the loop. A response held for x is delivered if x is
    // active in the new snapshot and dropped otherwise.
    auto held = std::exchange(state_->deferred, {});
    for (const auto& [response, id] : held)
        if (state_->active.contains(id) && state_->handler) state_->handler(response);
}

void NotificationCoordinator::suspend() {
    // A repeated call does nothing until update has supplied a snapshot.
    if (state_->awaitingSnapshot) return;
    state_->awaitingSnapshot = true;
    state_->active.clear();
    sink_->suspend();
}

void NotificationCoordinator::gate(const std::weak_ptr<State>& weak,
                                   const NotificationUserResponse& response,
                                   const std::optional<std::string>& requestId) {
    const auto state = weak.lock();
    if (!state) return;
    if (!requestId) {
        if (state->handler) state->handler(response);
        return;
    }
    // suspend has emptied the active set, so the response cannot be judged yet; it waits here for
    // the next update instead of being dropped.
    if (state->awaitingSnapshot) {
        state->deferred.emplace_back(response, *requestId);
        return;
    }
    if (state->active.contains(*requestId) && state->handler) state->handler(response);
}

}  // namespace quorlex::store
