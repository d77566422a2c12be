// The back end that shows the workspace's attention items as desktop notifications and turns
// the user's clicks and replies into answers. The coordinator says which banners ought to
// exist and what the unread count reads; a sink makes the desktop agree. The in-memory sink
// keeps the wish and shows nothing, for tests and for desktops without a notification server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorlex::store {

inline constexpr const char* categoryPermission = "QUOR_CATEGORY_PERMISSION";
inline constexpr const char* categoryReplyPrompt = "QUOR_CATEGORY_REPLY_PROMPT";
inline constexpr const char* categoryGeneral = "QUOR_CATEGORY_GENERAL";

struct DeliveredBannerPayload {
    std::string id;
    std::string categoryIdentifier;
    std::string title;
    std::string body;
    std::optional<std::string> sessionId;
    bool soundRequested = false;
    std::string workspace;
    // 64 hex digits naming this occurrence of the item.
    std::string occurrence;

    // "quor.attention." + occurrence.
    std::string requestIdentifier() const { return "quor.attention." + occurrence; }
    bool operator==(const DeliveredBannerPayload&) const = default;
};

struct NotificationUserResponse {
    enum class Kind { open, approve, deny, reply, acknowledge };
    Kind kind = Kind::open;
    std::string notificationId;
    std::optional<std::string> sessionId;
    std::string text;
    bool operator==(const NotificationUserResponse&) const = default;
};

// Called on the main thread with the answer and the request identifier it came from (none
// for an answer fed in directly).
using NotificationResponseHandler =
    std::function<void(const NotificationUserResponse&, const std::optional<std::string>&)>;

class UserNotificationSink {
  public:
    virtual ~UserNotificationSink() = default;
    virtual void configureCategories(NotificationResponseHandler onResponse) = 0;
    // The whole wanted list, in posting order, and the wanted unread count.
    virtual void synchronize(const std::vector<DeliveredBannerPayload>& banners,
                             int badgeCount) = 0;
    virtual void suspend() { synchronize({}, 0); }
};

class InMemoryNotificationSink : public UserNotificationSink {
  public:
    void configureCategories(NotificationResponseHandler onResponse) override;
    void synchronize(const std::vector<DeliveredBannerPayload>& banners, int badgeCount) override;
    void suspend() override;
    // Hands an answer to the handler as if the user gave it, without a request identifier.
    void simulateUserResponse(const NotificationUserResponse& response);

    bool configured() const { return configured_; }
    const std::vector<DeliveredBannerPayload>& deliveredBanners() const { return delivered_; }
    int badgeCount() const { return badge_; }
    int suspensions() const { return suspensions_; }

  private:
    bool configured_ = false;
    std::vector<DeliveredBannerPayload> delivered_;
    int badge_ = 0;
    int suspensions_ = 0;
    NotificationResponseHandler handler_;
};

}  // namespace quorlex::store
