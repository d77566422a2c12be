// The shared terminal text size: a change reaches every open terminal view at once, with no
// output from the session and no snapshot in between.
#include <gtest/gtest.h>

#include <QSettings>

#include "store/NotificationSink.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

namespace quorlex::terminal {
namespace {

TEST(TerminalTextSize, EveryViewFollowsAChangeAtOnce) {
    testing::app();
    const QString key = QString::fromLatin1(TerminalTextSize::settingsKey);
    QSettings().remove(key);
    client::testing::TempDir root;
    {
        store::StoreOptions options = store::testing::scriptedOptions(root / "d.sock", root, nullptr);
        options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
            std::make_shared<store::InMemoryNotificationSink>());
        store::QuorAppStore store(std::move(options));
        LiveTerminalPane first(store, "term_a"), second(store, "term_b");
        EXPECT_EQ(first.canvas().terminalFont().pixelSize(), TerminalTextSize::defaultSize);

        TerminalTextSize::shared().store(TerminalTextSize::adjusted(TerminalTextSize::stored(), +3));
        EXPECT_EQ(QSettings().value(key).toInt(), 22);
        EXPECT_EQ(first.canvas().terminalFont().pixelSize(), 22);
        EXPECT_EQ(second.canvas().terminalFont().pixelSize(), 22);

        // A value written elsewhere is used within range; a reset brings back the default.
        QSettings().setValue(key, 40);
        EXPECT_EQ(TerminalTextSize::current(), TerminalTextSize::largest);
        TerminalTextSize::shared().store(std::nullopt);
        EXPECT_FALSE(QSettings().contains(key));
        EXPECT_EQ(first.canvas().terminalFont().pixelSize(), TerminalTextSize::defaultSize);
        LiveTerminalPane later(store, "term_c");
        TerminalTextSize::shared().store(9);
        EXPECT_EQ(later.canvas().terminalFont().pixelSize(), 9);
    }
    QSettings().remove(key);
    testing::spinUntil([] { return store::QuorAppStore::runningJobs() == 0; });
}

}  // namespace
}  // namespace quorlex::terminal
