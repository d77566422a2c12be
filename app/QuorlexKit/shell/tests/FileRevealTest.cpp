// Revealing a file: the file manager on a private session bus started here is asked to show it
// selected; with no file manager, or no bus, the file's folder opens instead.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "shell/FileReveal.hpp"

namespace quorlex::shell {
namespace {

// The class info gives the interface name under which the slot is exported, so calls to that
// interface reach it. As the class is defined in a source file, its moc output is included at the
// end.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QStringList shown;
    QString startupId;
  public slots:
    // The two parameter types make the D-Bus signature "as" and "s"; a call with other types would
    // not find this slot.
    void ShowItems(const QStringList& uris, const QString& startup) {
        shown = uris;
        startupId = startup;
    }
};

class PrivateBus : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without forking, the bus stays the child process that TearDown terminates. The printed
        // address is the only way the test learns where to connect.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is not installed";
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        // Two separately named connections, so a call from the app side crosses the bus to another
        // peer.
        serverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "fm-server"));
        appBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "fm-app"));
        ASSERT_TRUE(serverBus->isConnected() && appBus->isConnected());
    }
    void TearDown() override {
        // Our handles are released before the named connections are closed, and the bus itself
        // ends last.
        serverBus.reset();
        appBus.reset();
        QDBusConnection::disconnectFromBus("fm-server");
        QDBusConnection::disconnectFromBus("fm-app");
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    // Reveals `path`; what the folder opener was given, if it was called.
    std::optional<bool> reveal(const QString& path, QDBusConnection bus) {
        std::optional<bool> result;
        revealInFileManager(path, [&result](bool shown) { result = shown; },
                            {bus, [this](const QUrl& url) {
                                 openedFolders.push_back(url);
                                 return folderOpens;
                             }});
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 10'000);
        // What the callback reported, or empty if it did not come within ten seconds; empty equals
        // neither true nor false, so either expectation fails.
        return result;
    }

    QProcess daemon;
    std::unique_ptr<QDBusConnection> serverBus, appBus;
    FakeFileManager manager;
    std::vector<QUrl> openedFolders;
    bool folderOpens = true;
};

TEST_F(PrivateBus, TheFileManagerShowsTheFileSelected) {
    ASSERT_TRUE(serverBus->registerService(QString::fromLatin1(fileManagerService)));
    ASSERT_TRUE(serverBus->registerObject(QString::fromLatin1(fileManagerPath), &manager,
                                          QDBusConnection::ExportAllSlots));
    EXPECT_EQ(reveal(QStringLiteral("/var/log/quor state/workspace.jsonl"), *appBus), true);
    // The path arrives as a file URI, with its space written as %20.
    EXPECT_EQ(manager.shown, QStringList{QStringLiteral("file:///var/log/quor%20state/workspace.jsonl")});
    EXPECT_TRUE(openedFolders.empty());
}

TEST_F(PrivateBus, WithoutAFileManagerTheFolderOpens) {
    // No service is registered in this test, so the bus has nobody to ask.
    EXPECT_EQ(reveal(QStringLiteral("/var/log/quor/workspace.jsonl"), *appBus), true);
    ASSERT_EQ(openedFolders.size(), 1u);
    EXPECT_EQ(openedFolders[0], QUrl::fromLocalFile(QStringLiteral("/var/log/quor")));
    // Nothing opens either: the caller is told, so it can say so.
    folderOpens = false;
    EXPECT_EQ(reveal(QStringLiteral("/var/log/quor/workspace.jsonl"), *appBus), false);
    // No connection was opened under this name, so it is a bus that is not connected.
    EXPECT_EQ(reveal(QStringLiteral("/var/log/quor/workspace.jsonl"), QDBusConnection(QStringLiteral("absent"))), false);
    // One folder from the first call and two from the failing ones: the opener was tried each
    // time.
    EXPECT_EQ(openedFolders.size(), 3u);
}

}  // namespace
}  // namespace quorlex::shell

#include "FileRevealTest.moc"
