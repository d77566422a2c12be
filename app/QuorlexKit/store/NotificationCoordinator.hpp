// The store's one gateway to desktop notifications: turns the unread attention items of each
// applied workspace into banners with their category, remembers which request identifiers
// are live, and has its sink match them. Answers are held while no workspace is current and
// dropped when their banner is gone. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/DaemonNotification.hpp"
#include "store/NotificationSink.hpp"

namespace quorlex::store {

class NotificationCoordinator {
  public:
    using Handler = std::function<void(const NotificationUserResponse&)>;

    // The sink is always the caller's choice: the desktop's sink needs the settings that keep
    // its record of what it presented, or a relaunch posts everything again. Without one: the
    // in-memory sink, which posts nothing.
    explicit NotificationCoordinator(std::shared_ptr<UserNotificationSink> sink);

    static std::string category(const DaemonNotification& item);
    static DeliveredBannerPayload banner(const DaemonNotification& item,
                                         const std::string& workspace);

    void start(Handler onResponse);
    void update(const std::vector<DaemonNotification>& requests, const std::string& workspace,
                const std::vector<DaemonNotification>& activity, std::optional<int> badgeCount);
    void suspend();

    UserNotificationSink& sink() const { return *sink_; }
    bool awaitingSnapshot() const { return state_->awaitingSnapshot; }
    const std::set<std::string>& active() const { return state_->active; }

  private:
    struct State {
        std::set<std::string> active;
        bool awaitingSnapshot = true;
        std::vector<std::pair<NotificationUserResponse, std::string>> deferred;
        Handler handler;
    };
    static void gate(const std::weak_ptr<State>& weak, const NotificationUserResponse& response,
                     const std::optional<std::string>& requestId);

    std::shared_ptr<UserNotificationSink> sink_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorlex::store
