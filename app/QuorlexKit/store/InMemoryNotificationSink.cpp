/*
 * Keeps the latest banners and badge in memory in place of a desktop server, replacing them whole
 * on each synchronize.
 */
#include "store/NotificationSink.hpp"

namespace quorlex::store {

void InMemoryNotificationSink::configureCategories(NotificationResponseHandler onResponse) {
    configured_ = true;
    handler_ = std::move(onResponse);
}

void InMemoryNotificationSink::synchronize(const std::vector<DeliveredBannerPayload>& banners,
                                           int badgeCount) {
    delivered_ = banners;
    badge_ = badgeCount;
}

void InMemoryNotificationSink::suspend() {
    delivered_.clear();
    badge_ = 0;
    ++suspensions_;
}

void InMemoryNotificationSink::simulateUserResponse(const NotificationUserResponse& response) {
    // No request identifier is passed, so NotificationCoordinator forwards the response at once
    // without checking that its banner is active.
    if (handler_) handler_(response, std::nullopt);
}

}  // namespace quorlex::store
