// The desktop notifications of the workspace's attention requests, and what the user answers
// on them. Part of the core: each snapshot apply and connection change posts them again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "store/NotificationCoordinator.hpp"

namespace quorlex::store {

class QuorAppStore;

class StoreNotifications {
  public:
    StoreNotifications(QuorAppStore& store, std::shared_ptr<NotificationCoordinator> coordinator)
        : store_(store), coordinator_(std::move(coordinator)) {}

    NotificationCoordinator& coordinator() { return *coordinator_; }
    bool configured() const { return notificationsConfigured_; }
    void startIfNeeded();
    // Posts the requests the sidebar lists, then the workspace's others; suspends while
    // disconnected.
    void sync();
    void handleResponse(const NotificationUserResponse& response);
    // Marks a notification (or a session's, or all) read with the daemon.
    QCoro::Task<bool> ackNotification(std::optional<std::string> id,
                                      std::optional<std::string> sessionId,
                                      std::optional<bool> all);
    QCoro::Task<void> clearNotifications(bool all);
    // Raises the window when a notification is opened.
    void setPresentWindow(std::function<void()> present) {
        presentNotificationWindow_ = std::move(present);
    }

  private:
    QuorAppStore& store_;
    std::shared_ptr<NotificationCoordinator> coordinator_;
    bool notificationsConfigured_ = false;
    std::function<void()> presentNotificationWindow_;
};

}  // namespace quorlex::store
