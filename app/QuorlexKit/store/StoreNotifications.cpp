// The desktop notifications of the attention requests, and the user's answers on them.

#include <QPointer>
#include <algorithm>

#include "protocol/text.hpp"
#include "store/QuorAppStore.hpp"
#include "store/SettingsDictionary.hpp"
#include "store/StoreNotifications.hpp"

namespace quorlex::store {

void StoreNotifications::startIfNeeded() {
    if (notificationsConfigured_) return;
    notificationsConfigured_ = true;
    QPointer<QuorAppStore> self(&store_);
    coordinator_->start([self](const NotificationUserResponse& response) {
        if (self) self->notifications_->handleResponse(response);
    });
    emit store_.notificationsChanged();
}

void StoreNotifications::sync() {
    const auto scope = preferencesScope(store_.connection_, store_.socketPath_);
    if (store_.connectionState_.get().isLive() && scope) {
        startIfNeeded();
        const auto& attention = store_.attention_.get();
        // The requests the sidebar lists, then the workspace's other requests; the badge
        // counts what the sidebar lists.
        std::vector<DaemonNotification> requests = store_.sidebarSessionRequests();
        const int badge = static_cast<int>(requests.size());
        for (auto& item : WorkspaceAttention::generalRequests(attention.requests))
            requests.push_back(std::move(item));
        coordinator_->update(requests, *scope,
                             WorkspaceAttention::soundingActivity(attention.activity), badge);
    } else if (store_.connection_.isPreview()) {
        if (notificationsConfigured_) coordinator_->update({}, "preview", {}, std::nullopt);
    } else {
        coordinator_->suspend();
    }
}

void StoreNotifications::handleResponse(const NotificationUserResponse& response) {
    using Kind = NotificationUserResponse::Kind;
    const auto unreadNotice = [this](const std::string& id) {
        const auto& items = store_.snapshot_.get().notifications;
        return std::any_of(items.begin(), items.end(),
                           [&](const auto& n) { return n.id == id && !n.read; });
    };
    switch (response.kind) {
        case Kind::open:
        case Kind::approve:
        case Kind::deny:
            if (store_.focusRequest(response.notificationId) && presentNotificationWindow_)
                presentNotificationWindow_();
            return;
        case Kind::reply: {
            const auto& id = response.notificationId;
            const std::string trimmed(quor_protocol::trim_unicode_whitespace(response.text));
            if (!id.starts_with("mention:") || trimmed.empty()) return;
            emit store_.events().mentionReplied(id, response.text);
            return;
        }
        case Kind::acknowledge:
            if (!unreadNotice(response.notificationId)) return;
            ackNotification(response.notificationId, std::nullopt, std::nullopt);
            return;
    }
}

}  // namespace quorlex::store
