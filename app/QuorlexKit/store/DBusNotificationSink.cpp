/*
 * Reconciles the wanted banners with those on the notification server and turns the server's
 * signals back into user responses. synchronize compares the wanted identifiers with posted_, the
 * entries tracked in this run, and presented_, the record that can outlive it; differences become
 * asynchronous Notify and CloseNotification calls. The server's answer gives an entry its numeric
 * id, and the signal slots use that id to find the banner again. configureCategories must run for
 * responses to arrive, since it stores the handler and connects the signals.
 */
#include "store/DBusNotificationSink.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>

namespace quorlex::store {

namespace {

constexpr const char* interfaceName = "org.freedesktop.Notifications";
// The notification protocol reserves this key for activating the banner itself, so a click on its
// body opens it as the button does.
constexpr const char* openAction = "default";
constexpr const char* readAction = "QUOR_READ";
constexpr const char* replyAction = "inline-reply";

// The list alternates key and label, as Notify expects. A reply prompt with inline reply yields
// inline-reply, Reply, default, Open in QUOR, QUOR_READ, Mark as Read; a permission banner gets
// just the open pair, so it cannot be marked as read from here.
QStringList actionsFor(const std::string& category, bool inlineReply) {
    QStringList actions;
    if (category == categoryReplyPrompt && inlineReply) actions << replyAction << "Reply";
    actions << openAction << "Open in QUOR";
    if (category != categoryPermission) actions << readAction << "Mark as Read";
    return actions;
}

// Banners of one session in one workspace share a thread; a banner without a session falls back to
// its own id.
QString threadOf(const DeliveredBannerPayload& banner) {
    return QString::fromStdString(banner.workspace + "/" + banner.sessionId.value_or(banner.id));
}

}  // namespace

DBusNotificationSink::DBusNotificationSink(QDBusConnection bus, QSettings* presented,
                                           QString desktopEntry)
    : bus_(std::move(bus)), presentedStore_(presented), desktopEntry_(std::move(desktopEntry)) {
    // Loaded before the first synchronize, so banners that are still wanted from an earlier run
    // count as presented already.
    if (presentedStore_)
        for (const QString& id : presentedStore_->value(presentedKey).toStringList())
            presented_.insert(id.toStdString());
}

std::shared_ptr<UserNotificationSink> desktopNotificationSink(const QDBusConnection& bus,
                                                              QSettings* presented) {
    if (DBusNotificationSink::serverAvailable(bus))
        return std::make_shared<DBusNotificationSink>(bus, presented);
    return std::make_shared<InMemoryNotificationSink>();
}

bool DBusNotificationSink::serverAvailable(const QDBusConnection& bus) {
    // A bus that is not connected may have no interface object, so this test must come before the
    // call through it.
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(service).value();
}

void DBusNotificationSink::configureCategories(NotificationResponseHandler onResponse) {
    handler_ = std::move(onResponse);
    // Asked without blocking: the server may be slow, and banners posted before its answer
    // simply offer no inline reply.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(service, path, interfaceName, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](auto* call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        // An error answer counts as no inline reply, but capabilitiesKnown_ still turns true
        // because the question is settled.
        inlineReply_ = reply.isValid() && reply.value().contains("inline-reply");
        capabilitiesKnown_ = true;
    });
    // SLOT signatures are matched as text at run time, so renaming a slot or changing its argument
    // types breaks the connection without a compile error.
    bus_.connect(service, path, interfaceName, "ActionInvoked", this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interfaceName, "NotificationReplied", this,
                 SLOT(onNotificationReplied(uint, QString)));
    bus_.connect(service, path, interfaceName, "NotificationClosed", this,
                 SLOT(onNotificationClosed(uint, uint)));
}

void DBusNotificationSink::synchronize(const std::vector<DeliveredBannerPayload>& banners,
                                       int badgeCount) {
    suspended_ = false;
    std::set<std::string> wanted;
    for (const auto& banner : banners) wanted.insert(banner.requestIdentifier());
    // The iterator moves on either by increment or through the result of erase, because erasing a
    // map entry invalidates its own iterator.
    for (auto it = posted_.begin(); it != posted_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        withdraw(*it->second);
        it = posted_.erase(it);
    }
    bool recordChanged = false;
    for (const auto& banner : banners) {
        const std::string id = banner.requestIdentifier();
        // post records the identifier at once, so a second banner with the same identifier in this
        // list is skipped too. With a and b presented and b and c wanted, b is left alone, c is
        // posted, a leaves the record, and b and c are saved.
        if (posted_.contains(id) || presented_.contains(id)) continue;
        post(banner);
        recordChanged = true;
    }
    // The record keeps only what is still wanted, so a banner that comes back later is new.
    recordChanged |=
        std::erase_if(presented_, [&](const std::string& id) { return !wanted.contains(id); }) > 0;
    // Every snapshot comes through here: the settings file is written only for a change.
    if (recordChanged) savePresented();
    setBadge(badgeCount);
}

void DBusNotificationSink::suspend() {
    if (suspended_) return;
    suspended_ = true;
    // presented_ is left untouched, so a banner taken down here is not posted again by the next
    // synchronize if it is still wanted.
    for (auto& [id, posted] : posted_) withdraw(*posted);
    posted_.clear();
    setBadge(0);
}

void DBusNotificationSink::post(const DeliveredBannerPayload& banner) {
    auto posted = std::make_shared<Posted>(Posted{banner.requestIdentifier(), banner});
    posted_[posted->requestId] = posted;
    presented_.insert(posted->requestId);

    QVariantMap hints;
    hints["desktop-entry"] = desktopEntry_;
    hints["x-quor-thread"] = threadOf(banner);
    hints["x-quor-item"] = QString::fromStdString(banner.id);
    hints["category"] = QString::fromStdString(banner.categoryIdentifier);
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interfaceName, "Notify");
    // Notify takes its arguments by position and exact type, hence the casts: application name,
    // replaced id (0 for a new banner), icon, title, body, actions, hints, and a timeout of -1,
    // which leaves expiry to the server.
    notify << QStringLiteral("QUOR") << uint(0) << QString() << QString::fromStdString(banner.title)
           << QString::fromStdString(banner.body)
           << actionsFor(banner.categoryIdentifier, inlineReply_) << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    std::weak_ptr<Posted> weak = posted;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, weak](auto* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        const auto entry = weak.lock();
        if (!entry) return;
        if (reply.isError()) {
            qWarning("Posting a notification failed: %s", qPrintable(reply.error().message()));
            return;
        }
        entry->serverId = reply.value();
        // Withdrawn while the server was still answering: close it now.
        if (entry->withdrawn) withdraw(*entry);
    });
}

void DBusNotificationSink::withdraw(Posted& posted) {
    posted.withdrawn = true;
    // Id 0 means there is nothing the server could be asked to close. Resetting the id below keeps
    // a second call from closing twice and makes the server's closing signal find no entry.
    if (posted.serverId == 0) return;
    QDBusMessage close =
        QDBusMessage::createMethodCall(service, path, interfaceName, "CloseNotification");
    close << posted.serverId;
    bus_.asyncCall(close);
    posted.serverId = 0;
}

void DBusNotificationSink::setBadge(int count) {
    // badge_ starts empty, so the first count is sent even when it is 0; after that a repeated
    // count sends nothing.
    if (badge_ == count) return;
    badge_ = count;
    QDBusMessage update =
        QDBusMessage::createSignal("/com/canonical/unity/launcherentry/" + desktopEntry_,
                                   "com.canonical.Unity.LauncherEntry", "Update");
    QVariantMap properties;
    properties["count"] = qint64(count);
    properties["count-visible"] = count > 0;
    update << "application://" + desktopEntry_ + ".desktop" << properties;
    bus_.send(update);
}

// Entries without a server id hold 0, so 0 must match none of them. The returned pointer belongs
// to posted_ and is valid until its entry is erased.
DBusNotificationSink::Posted* DBusNotificationSink::byServerId(uint serverId) {
    for (auto& [id, posted] : posted_)
        if (posted->serverId == serverId && serverId != 0) return posted.get();
    return nullptr;
}

void DBusNotificationSink::answer(uint serverId, NotificationUserResponse::Kind kind,
                                  const QString& text) {
    const Posted* posted = byServerId(serverId);
    if (!posted || !handler_) return;
    // The response and the identifier are copied out before the handler runs, because the handler
    // may lead back into synchronize, which can erase this entry. Server ids that match no tracked
    // entry were dropped above.
    NotificationUserResponse response{kind, posted->banner.id, std::nullopt, text.toStdString()};
    const std::string requestId = posted->requestId;
    handler_(response, requestId);
}

// Other keys are ignored, including inline-reply, whose text arrives through
// onNotificationReplied.
void DBusNotificationSink::onActionInvoked(uint serverId, const QString& action) {
    if (action == openAction || action == "QUOR_OPEN")
        answer(serverId, NotificationUserResponse::Kind::open);
    else if (action == readAction)
        answer(serverId, NotificationUserResponse::Kind::acknowledge);
}

void DBusNotificationSink::onNotificationReplied(uint serverId, const QString& text) {
    answer(serverId, NotificationUserResponse::Kind::reply, text);
}

void DBusNotificationSink::onNotificationClosed(uint serverId, uint reason) {
    Posted* posted = byServerId(serverId);
    if (!posted) return;
    // Dismissed or expired, whatever the reason: it stays presented, so it is not shown again
    // while it stays wanted.
    (void)reason;
    // The entry stays in posted_ with id 0, so a later withdrawal sends no close for it and late
    // signals with the old id are ignored.
    posted->serverId = 0;
}

void DBusNotificationSink::savePresented() {
    if (!presentedStore_) return;
    QStringList ids;
    for (const auto& id : presented_) ids << QString::fromStdString(id);
    presentedStore_->setValue(presentedKey, ids);
}

}  // namespace quorlex::store
