// Banners through the desktop's notification server (org.freedesktop.Notifications on the
// session bus) with their actions and, where the server offers it, an inline reply; the unread
// count on the launcher entry (com.canonical.Unity.LauncherEntry). Each wanted occurrence is
// posted once while it stays wanted, withdrawn when it is no longer wanted, and a banner the
// user dismissed is not posted again. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSettings>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "store/NotificationSink.hpp"

namespace quorlex::store {

class DBusNotificationSink : public QObject, public UserNotificationSink {
    Q_OBJECT
  public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    // The settings key of the presented request identifiers, so a relaunch posts nothing twice.
    static constexpr const char* presentedKey = "quor.attention.presented.v1";

    // `presented` may be null: the record then lives in memory only.
    explicit DBusNotificationSink(QDBusConnection bus, QSettings* presented = nullptr,
                                  QString desktopEntry = QStringLiteral("quor"));

    static bool serverAvailable(const QDBusConnection& bus);

    void configureCategories(NotificationResponseHandler onResponse) override;
    void synchronize(const std::vector<DeliveredBannerPayload>& banners, int badgeCount) override;
    void suspend() override;
    // The server has said whether it offers inline replies.
    bool capabilitiesKnown() const { return capabilitiesKnown_; }

  private slots:
    void onActionInvoked(uint serverId, const QString& action);
    void onNotificationReplied(uint serverId, const QString& text);
    void onNotificationClosed(uint serverId, uint reason);

  private:
    struct Posted {
        std::string requestId;
        DeliveredBannerPayload banner;
        uint serverId = 0;  // 0 until the server answers
        bool withdrawn = false;
    };

    void post(const DeliveredBannerPayload& banner);
    void withdraw(Posted& posted);
    void setBadge(int count);
    void answer(uint serverId, NotificationUserResponse::Kind kind, const QString& text = {});
    void savePresented();
    Posted* byServerId(uint serverId);

    QDBusConnection bus_;
    QSettings* presentedStore_;
    QString desktopEntry_;
    NotificationResponseHandler handler_;
    bool inlineReply_ = false;
    bool capabilitiesKnown_ = false;
    // Request identifier to its banner on the server.
    std::map<std::string, std::shared_ptr<Posted>> posted_;
    // Identifiers posted (or dismissed) while wanted.
    std::set<std::string> presented_;
    std::optional<int> badge_;
    bool suspended_ = false;
};

// The desktop's notification server on `bus` when it has one, else the in-memory sink;
// `presented` as for the D-Bus sink.
std::shared_ptr<UserNotificationSink> desktopNotificationSink(const QDBusConnection& bus,
                                                              QSettings* presented);

}  // namespace quorlex::store
