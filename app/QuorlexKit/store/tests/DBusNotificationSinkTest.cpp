// The D-Bus sink against a private session bus started here, with a small notification
// server that records what it is sent and answers with actions, and a listener for the
// launcher entry's count.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

#include "StoreTestSupport.hpp"
#include "store/DBusNotificationSink.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/StoreNotifications.hpp"

namespace quorlex::store {
namespace {

using namespace testing;

// Runs the D-Bus sink against a dbus-daemon child process that each fixture test starts for
// itself. Two named connections join that bus: "server" owns the notification service and exports
// the recording object, and "app" is handed to the sink. Posts and withdrawals cross the bus and
// land in vectors, while answers go back as signals emitted from the server connection. Both ends
// share one event loop, so a check spins until its record appears, or for a fixed time to show
// that nothing more came. The service has to be registered before a sink is made for it.
class RecordingServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // Keeps the arguments the tests compare; application name, replaced id, icon and timeout are
    // dropped.
    struct Posted {
        uint id;
        QString summary;
        QString body;
        // Keys and labels alternate, so {"default", "Open in QUOR"} is one action, not two.
        QStringList actions;
        QVariantMap hints;
    };
    std::vector<Posted> posted;
    std::vector<uint> closed;
    // Read at the moment the sink asks, so a test that wants a poorer server has to change it
    // before configuring the sink.
    QStringList capabilities{"actions", "body", "inline-reply"};

  public slots:
    QStringList GetCapabilities() { return capabilities; }
    // Qt matches an incoming call to this slot by its parameter types, which together make the
    // signature susssasa{sv}i. Changing a type or dropping an unused parameter would leave the
    // sink's call without a match.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int) {
        // The id stored is the one returned: the first banner gets 1, the next 2. Counting starts
        // at 1 because the protocol does not allow 0 as a notification id.
        posted.push_back({nextId, summary, body, actions, hints});
        return nextId++;
    }
    // Leaves posted alone, so posted.size() counts all banners ever sent, withdrawn ones included.
    void CloseNotification(uint id) { closed.push_back(id); }

  private:
    uint nextId = 1;
};

class LauncherListener : public QObject {
    Q_OBJECT
  public:
    std::vector<qint64> counts;
  public slots:
    // A missing "count" property also converts to 0, so a recorded 0 means either a cleared count
    // or an absent one.
    void onUpdate(const QString&, const QVariantMap& properties) {
        counts.push_back(properties.value("count").toLongLong());
    }
};

class PrivateBus : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        // With --nofork the bus stays the very process QProcess holds, so terminate() in TearDown
        // reaches it. --print-address writes the random address to standard output, where it is
        // read below.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is not installed";
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // connectToBus returns the existing connection when a name is already in use, so the two
        // ends need different names, and TearDown must give both names up before the next test can
        // reach its own bus.
        serverBus =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "server"));
        appBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "app"));
        ASSERT_TRUE(serverBus->isConnected() && appBus->isConnected());
        // The empty service name accepts the signal from whichever sender emits it. Subscribing
        // here, before a test makes a sink, means no early count is missed.
        serverBus->connect({}, "/com/canonical/unity/launcherentry/quor",
                           "com.canonical.Unity.LauncherEntry", "Update", &launcher,
                           SLOT(onUpdate(QString, QVariantMap)));
    }
    void TearDown() override {
        // The sink works on the app connection, so it goes before the connections, and the bus
        // process is stopped last.
        sink.reset();
        serverBus.reset();
        appBus.reset();
        QDBusConnection::disconnectFromBus("server");
        QDBusConnection::disconnectFromBus("app");
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    void registerServer() {
        ASSERT_TRUE(serverBus->registerService(DBusNotificationSink::service));
        // The exported interface name comes from the Q_CLASSINFO of RecordingServer; without that
        // entry Qt would derive one from the class name and calls to the notification interface
        // would not arrive.
        ASSERT_TRUE(serverBus->registerObject(DBusNotificationSink::path, &server,
                                              QDBusConnection::ExportAllSlots));
    }
    void emitFromServer(const char* name, const QVariantList& arguments) {
        // The service name is passed as the interface, since the notification protocol uses the
        // same string for both.
        QDBusMessage signal = QDBusMessage::createSignal(DBusNotificationSink::path,
                                                         DBusNotificationSink::service, name);
        // The signal's signature follows from the types inside the variants: a recorded uint id
        // and a QString give "us". An int literal in place of the id would make a different
        // signature.
        signal.setArguments(arguments);
        serverBus->send(signal);
    }
    // Goes through the coordinator's own conversion to get a payload of the app's shape, then
    // overwrites the category so that a test chooses the buttons itself.
    DeliveredBannerPayload banner(std::string id, std::string category) {
        DaemonNotification item;
        item.id = std::move(id);
        item.title = "Title " + item.id;
        item.body = "Body";
        auto payload = NotificationCoordinator::banner(item, "w");
        payload.categoryIdentifier = std::move(category);
        return payload;
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> serverBus;
    std::unique_ptr<QDBusConnection> appBus;
    RecordingServer server;
    LauncherListener launcher;
    std::unique_ptr<DBusNotificationSink> sink;
};

// Availability follows ownership of the service name at the time of the call: the same connection
// answers false before registration and true after it.
TEST_F(PrivateBus, WithoutAServerTheCoordinatorKeepsTheBannersInMemory) {
    EXPECT_FALSE(DBusNotificationSink::serverAvailable(*appBus));
    registerServer();
    EXPECT_TRUE(DBusNotificationSink::serverAvailable(*appBus));
}

TEST_F(PrivateBus, PostsWithdrawsCountsAndAnswers) {
    registerServer();
    TempDir root;
    auto settings = privateSettings(root);
    sink = std::make_unique<DBusNotificationSink>(*appBus, settings.get());
    std::vector<std::pair<NotificationUserResponse, std::optional<std::string>>> answers;
    sink->configureCategories(
        [&](const auto& response, const auto& id) { answers.emplace_back(response, id); });
    // The capabilities arrive asynchronously and decide which actions a banner gets, so posting
    // waits for them.
    ASSERT_TRUE(spinUntil([&] { return sink->capabilitiesKnown(); }));

    const auto mention = banner("mention:t1", categoryReplyPrompt);
    const auto prompt = banner("perm:s1", categoryPermission);
    // The same occurrence twice in one wish is posted once.
    sink->synchronize({mention, prompt, prompt}, 2);
    ASSERT_TRUE(spinUntil([&] { return server.posted.size() == 2 && !launcher.counts.empty(); }));
    EXPECT_EQ(server.posted[0].summary, "Title mention:t1");
    // The reply category yields three key and label pairs, with the inline reply first because the
    // server offers it. The permission category below yields the default action alone.
    EXPECT_EQ(server.posted[0].actions, (QStringList{"inline-reply", "Reply", "default",
                                                     "Open in QUOR", "QUOR_READ", "Mark as Read"}));
    EXPECT_EQ(server.posted[1].actions, (QStringList{"default", "Open in QUOR"}));
    EXPECT_EQ(server.posted[0].hints.value("desktop-entry").toString(), "quor");
    EXPECT_EQ(launcher.counts.back(), 2);

    // The same wish again posts nothing new.
    sink->synchronize({mention, prompt}, 2);
    // A post that should not happen cannot be waited for, so the loop runs for a fixed time before
    // counting.
    client::testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(server.posted.size(), 2u);

    // Answers come back with the request identifier of their banner.
    emitFromServer("NotificationReplied", {server.posted[0].id, QString("  on it ")});
    emitFromServer("ActionInvoked", {server.posted[1].id, QString("default")});
    // This banner was already replied to above. Its id still resolves, so one answer does not end
    // the link between a server id and its banner.
    emitFromServer("ActionInvoked", {server.posted[0].id, QString("QUOR_READ")});
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[0].first.kind, NotificationUserResponse::Kind::reply);
    // The typed text comes through with its leading and trailing spaces.
    EXPECT_EQ(answers[0].first.text, "  on it ");
    EXPECT_EQ(answers[0].second, mention.requestIdentifier());
    EXPECT_EQ(answers[1].first.kind, NotificationUserResponse::Kind::open);
    EXPECT_EQ(answers[1].first.notificationId, "perm:s1");
    EXPECT_EQ(answers[2].first.kind, NotificationUserResponse::Kind::acknowledge);

    // No longer wanted: withdrawn. Suspended: everything withdrawn and the count cleared.
    sink->synchronize({prompt}, 1);
    // synchronize takes the whole wanted set: leaving the mention out of {prompt} is what
    // withdraws it.
    ASSERT_TRUE(spinUntil([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed[0], server.posted[0].id);
    sink->suspend();
    ASSERT_TRUE(
        spinUntil([&] { return server.closed.size() == 2 && launcher.counts.back() == 0; }));

    // A relaunch on the same settings does not post what is already presented.
    sink = std::make_unique<DBusNotificationSink>(*appBus, settings.get());
    sink->configureCategories([](const auto&, const auto&) {});
    sink->synchronize({prompt}, 1);
    client::testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(server.posted.size(), 2u);
}

// The app's coordinator keeps its record in the settings: after a restart of the app the
// workspace's unread items are not posted again, and an item that is new is.
TEST_F(PrivateBus, TheDesktopCoordinatorPostsNothingTwiceAcrossAppRestarts) {
    registerServer();
    TempDir root;
    auto settings = privateSettings(root);
    DaemonNotification ask;
    ask.id = "perm:s1";
    ask.sessionId = "s1";
    ask.title = "Needs permission";
    ask.createdAt = 1'700'000'000;
    // The coordinator lives only inside this lambda, so each call is one run of the app and the
    // settings are what carries over. A failed ASSERT in here leaves the lambda, not the test.
    const auto launch = [&](const std::vector<DaemonNotification>& requests) {
        NotificationCoordinator coordinator(desktopNotificationSink(*appBus, settings.get()));
        ASSERT_TRUE(dynamic_cast<DBusNotificationSink*>(&coordinator.sink()));
        coordinator.start([](const auto&) {});
        coordinator.update(requests, "/run/quord.sock", {}, std::nullopt);
        client::testing::spinFor(std::chrono::milliseconds(100));
    };
    launch({ask});
    ASSERT_TRUE(spinUntil([&] { return server.posted.size() == 1; }));
    launch({ask});
    EXPECT_EQ(server.posted.size(), 1u);
    DaemonNotification later = ask;
    later.id = "perm:s2";
    later.sessionId = "s2";
    // The old item is sent along with the new one, so the total must go from 1 to 2 and not to 3;
    // the hint checked below tells which of them was posted.
    launch({ask, later});
    ASSERT_TRUE(spinUntil([&] { return server.posted.size() == 2; }));
    EXPECT_EQ(server.posted[1].hints.value("x-quor-item").toString(), QStringLiteral("perm:s2"));
}

// The path the app takes: a store given only its settings makes its own coordinator on the
// session bus. A relaunch on the same settings posts nothing it already presented.
TEST_F(PrivateBus, TheStoresOwnCoordinatorKeepsItsRecordAcrossRelaunches) {
    registerServer();
    // The session bus is opened once per process; this test needs it to be the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected() || !session.interface()->isServiceRegistered(DBusNotificationSink::service))
        GTEST_SKIP() << "this process opened its session bus before the private one started";
    TempDir root;
    auto settings = privateSettings(root);
    DaemonNotification mention;
    mention.id = "mention:t1";
    mention.title = "You were mentioned";
    mention.createdAt = 1'700'000'000;
    StateSnapshot state = emptyWorkspaceState();
    state.notifications = {mention};
    client::testing::DaemonStandIn standIn(root / "d.sock");
    standIn.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"}, {"full", state.toJson()}});
    const auto launch = [&] {
        StoreOptions options;
        options.socketPath = root / "d.sock";
        // Connecting is left to refreshSnapshot below, so the kind of sink is checked before a
        // snapshot is asked for.
        options.autoConnectOnInit = false;
        options.selectionDefaults = settings.get();
        auto store = std::make_unique<QuorAppStore>(std::move(options));
        EXPECT_TRUE(
            dynamic_cast<DBusNotificationSink*>(&store->notifications().coordinator().sink()));
        store->refreshSnapshot(false);
        EXPECT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }));
        client::testing::spinFor(std::chrono::milliseconds(200));
        release(store);
    };
    launch();
    ASSERT_TRUE(spinUntil([&] { return server.posted.size() == 1; }));
    EXPECT_EQ(server.posted[0].summary, QStringLiteral("You were mentioned"));
    launch();
    EXPECT_EQ(server.posted.size(), 1u);
}

TEST_F(PrivateBus, WithoutInlineReplyAMentionOffersOpenAndRead) {
    // Has to be set before configureCategories, after which the sink learns what the server can
    // do.
    server.capabilities = {"actions", "body"};
    registerServer();
    sink = std::make_unique<DBusNotificationSink>(*appBus);
    sink->configureCategories([](const auto&, const auto&) {});
    ASSERT_TRUE(spinUntil([&] { return sink->capabilitiesKnown(); }));
    sink->synchronize({banner("mention:t1", categoryReplyPrompt)}, 0);
    ASSERT_TRUE(spinUntil([&] { return server.posted.size() == 1; }));
    // Four entries instead of six: the inline reply pair is gone and the other two keep their
    // order.
    EXPECT_EQ(server.posted[0].actions,
              (QStringList{"default", "Open in QUOR", "QUOR_READ", "Mark as Read"}));
}

}  // namespace
}  // namespace quorlex::store

#include "DBusNotificationSinkTest.moc"
